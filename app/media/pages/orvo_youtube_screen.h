// The YouTube search page: a query field, a Search button and the result area (the loader, up to
// ten videos, or a sentence with Retry). Only the newest search's answer is shown; choosing a
// video opens its video page.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/media/orvo_youtube_search.h"

class OrvoTextField;
class QVBoxLayout;

class OrvoYoutubeScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoYoutubeScreen(OrvoYoutubeSearch search, QWidget* parent = nullptr);
  ~OrvoYoutubeScreen() override;

  bool isLoading() const { return loading_; }
  const std::optional<QList<OrvoYoutubeVideo>>& results() const { return results_; }
  const std::optional<QString>& message() const { return message_; }
  OrvoTextField* field() const { return field_; }

  // Searches for the field's current text.
  void submit();

 Q_SIGNALS:
  // After every change of the result area (tests wait on it).
  void resultChanged();

 private:
  static QCoro::Task<void> run(QPointer<OrvoYoutubeScreen> self, OrvoYoutubeSearch search, QString query,
                               int generation);
  void settle(int generation, std::optional<QList<OrvoYoutubeVideo>> results, std::optional<QString> message);
  void buildResult();
  void openVideo(const OrvoYoutubeVideo& video);

  OrvoYoutubeSearch search_;
  OrvoTextField* field_ = nullptr;
  QVBoxLayout* resultArea_ = nullptr;
  QWidget* result_ = nullptr;
  std::optional<QList<OrvoYoutubeVideo>> results_;
  std::optional<QString> message_;
  bool loading_ = false;
  int generation_ = 0;
};
