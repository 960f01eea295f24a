/*
 * Implements speech recognition that is never available: initialize answers false, and listen,
 * stop and cancel finish at once without calling back.
 */
#include "app/chat/orvo_speech_recognizer.h"

OrvoSpeechRecognizer::~OrvoSpeechRecognizer() = default;

QCoro::Task<bool> OrvoUnavailableSpeechRecognizer::initialize(TextCallback, TextCallback) { co_return false; }
QCoro::Task<void> OrvoUnavailableSpeechRecognizer::listen(ResultCallback) { co_return; }
QCoro::Task<void> OrvoUnavailableSpeechRecognizer::stop() { co_return; }
QCoro::Task<void> OrvoUnavailableSpeechRecognizer::cancel() { co_return; }
