#!/usr/bin/env python3
"""Writes app/assets/news/initial-edition.json, the news edition packaged with the app.

It reports no news: one summary article without a publication date (so it is never listed) whose
paragraph says where stories come from, dated 2000-01-01 so that any fetched edition replaces it.
Deterministic: the same script writes the same bytes.
"""
import json
import pathlib

EDITION = {
    "version": 1,
    "editionId": "packaged-sample",
    "generatedAt": "2000-01-01T12:00:00Z",
    "articles": [
        {
            "id": "velmor-times-sample",
            "contentMode": "summary",
            "headline": "Velmor Times sample edition",
            "publisher": "Velmor Times",
            "sourceUrl": "https://velmor-times.invalid/sample-edition",
            "collectedAt": "2000-01-01T12:00:00Z",
            "paragraphs": [
                "Stories appear here after the first successful collection of the daily edition."
            ],
        }
    ],
}


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    target = root / "app" / "assets" / "news" / "initial-edition.json"
    target.parent.mkdir(parents=True, exist_ok=True)
    text = json.dumps(EDITION, ensure_ascii=False, separators=(",", ":")) + "\n"
    target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
