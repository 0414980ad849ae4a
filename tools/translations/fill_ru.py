#!/usr/bin/env python3
"""Fills the Russian translation file from the table below.

Run `lupdate` over the source folders first (see README), then this script;
messages it has no entry for stay unfinished and show in English.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

TS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "Lirunda_ru.ts")

RU = {
    "Auto": "Авто",
    "Error": "Ошибка",
    "Operations": "Операции",
    "Loading...": "Загрузка...",
}


def main():
    tree = ET.parse(TS)
    missing = []
    for message in tree.iter("message"):
        source = message.find("source").text or ""
        translation = message.find("translation")
        if source in RU:
            translation.text = RU[source]
            translation.attrib.pop("type", None)
        elif translation.attrib.get("type") != "vanished":
            missing.append(source)
    tree.write(TS, encoding="utf-8", xml_declaration=True)
    with open(TS, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"<\?xml[^>]*\?>", '<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>', text, count=1)
    with open(TS, "w", encoding="utf-8") as f:
        f.write(text)
    if missing:
        print("untranslated:", len(missing), file=sys.stderr)


if __name__ == "__main__":
    main()
