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
    "Access is denied": "Доступ запрещён",
    "Error loading page\nServer replied: %1": "Ошибка загрузки страницы\nОтвет сервера: %1",
    "Authentication required": "Требуется аутентификация",
    "Username: ": "Имя пользователя: ",
    "Password: ": "Пароль: ",
    "Ok": "ОК",
    "Cancel": "Отмена",
    "Proxy '%1' requires authentication": "Прокси-сервер '%1' требует аутентификации",
    "Choose from list...": "Выберите из списка...",
    "Proxy settings": "Настройки прокси-сервера",
    "Automatically detect settings": "Определять настройки автоматически",
    "Import from...": "Импорт из...",
    "Type:": "Тип:",
    "Host:": "Адрес:",
    "Port:": "Порт:",
    "Authentication": "Аутентификация",
    "Login:": "Логин:",
    "Password:": "Пароль:",
    "The password could not be saved in the desktop's credential store. It is kept until the application is closed.":
        "Пароль не удалось сохранить в хранилище паролей рабочего стола. Он будет храниться до закрытия приложения.",
    "Direct connection": "Прямое соединение",
    "Http proxy": "HTTP-прокси",
    "Socks5 proxy": "SOCKS5-прокси",
    "Changes will take effect when you restart application": "Изменения вступят в силу после перезапуска приложения",
    "If you experience network connection issue you can <a href=\"%1\">contact us</a>":
        "Если у вас возникли проблемы с подключением к сети, вы можете <a href=\"%1\">связаться с нами</a>",
    "Resending POST request": "Повторная отправка POST-запроса",
    "In order to display the site, the request along with all the data must be sent once again, which may lead to some unexpected behaviour of the site e.g. the same action might be performed once again. Do you want to continue anyway?":
        "Чтобы показать страницу, запрос и все его данные нужно отправить ещё раз. Это может привести к неожиданному поведению сайта, например, одно и то же действие может быть выполнено повторно. Продолжить?",
    "License agreement": "Лицензионное соглашение",
    "User Manual": "Руководство пользователя",
    "About": "О программе",
    "Settings": "Настройки",
    "Site's security certificate is not trusted!": "Сертификат безопасности сайта не является доверенным!",
    "You try connecting to site <b>%1</b>": "Вы пытаетесь подключиться к сайту <b>%1</b>",
    "Http status code: %1": "Код состояния HTTP: %1",
    "Server replied: %1": "Ответ сервера: %1",
    "Continue": "Продолжить",
    "Error loading page: %1": "Ошибка загрузки страницы: %1",
    "When connecting to: %1.": "При подключении к: %1.",
    "Try checking the network connection.": "Проверьте сетевое подключение.",
    "If your have a firewall, make sure that the application is permitted to access the network.":
        "Если у вас установлен брандмауэр, убедитесь, что приложению разрешён доступ к сети.",
    "If connection is presented, try checking <b><a href='%1'>connection settings</a></b>.":
        "Если подключение есть, проверьте <b><a href='%1'>настройки подключения</a></b>.",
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
