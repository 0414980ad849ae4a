<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>LirundaApplication</name>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Operations</source>
        <translation>Операции</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Загрузка...</translation>
    </message>
</context>
<context>
    <name>PageWidget</name>
    <message>
        <source>Access is denied</source>
        <translation>Доступ запрещён</translation>
    </message>
    <message>
        <source>Error loading page
Server replied: %1</source>
        <translation>Ошибка загрузки страницы
Ответ сервера: %1</translation>
    </message>
</context>
<context>
    <name>ProxyAuthDialog</name>
    <message>
        <source>Authentication required</source>
        <translation>Требуется аутентификация</translation>
    </message>
    <message>
        <source>Username: </source>
        <translation>Имя пользователя: </translation>
    </message>
    <message>
        <source>Password: </source>
        <translation>Пароль: </translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Proxy '%1' requires authentication</source>
        <translation>Прокси-сервер '%1' требует аутентификации</translation>
    </message>
</context>
<context>
    <name>ProxySettingsModel</name>
    <message>
        <source>Choose from list...</source>
        <translation>Выберите из списка...</translation>
    </message>
</context>
<context>
    <name>ProxySettingsWidget</name>
    <message>
        <source>Proxy settings</source>
        <translation>Настройки прокси-сервера</translation>
    </message>
    <message>
        <source>Automatically detect settings</source>
        <translation>Определять настройки автоматически</translation>
    </message>
    <message>
        <source>Import from...</source>
        <translation>Импорт из...</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>Тип:</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Адрес:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Порт:</translation>
    </message>
    <message>
        <source>Authentication</source>
        <translation>Аутентификация</translation>
    </message>
    <message>
        <source>Login:</source>
        <translation>Логин:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <source>The password could not be saved in the desktop's credential store. It is kept until the application is closed.</source>
        <translation>Пароль не удалось сохранить в хранилище паролей рабочего стола. Он будет храниться до закрытия приложения.</translation>
    </message>
    <message>
        <source>Direct connection</source>
        <translation>Прямое соединение</translation>
    </message>
    <message>
        <source>Http proxy</source>
        <translation>HTTP-прокси</translation>
    </message>
    <message>
        <source>Socks5 proxy</source>
        <translation>SOCKS5-прокси</translation>
    </message>
    <message>
        <source>Changes will take effect when you restart application</source>
        <translation>Изменения вступят в силу после перезапуска приложения</translation>
    </message>
    <message>
        <source>If you experience network connection issue you can &lt;a href="%1"&gt;contact us&lt;/a&gt;</source>
        <translation>Если у вас возникли проблемы с подключением к сети, вы можете &lt;a href="%1"&gt;связаться с нами&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>TranslationModel</name>
    <message>
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
</context>
<context>
    <name>WebPageEx</name>
    <message>
        <source>Resending POST request</source>
        <translation>Повторная отправка POST-запроса</translation>
    </message>
    <message>
        <source>In order to display the site, the request along with all the data must be sent once again, which may lead to some unexpected behaviour of the site e.g. the same action might be performed once again. Do you want to continue anyway?</source>
        <translation>Чтобы показать страницу, запрос и все его данные нужно отправить ещё раз. Это может привести к неожиданному поведению сайта, например, одно и то же действие может быть выполнено повторно. Продолжить?</translation>
    </message>
</context>
<context>
    <name>WebPageProxy</name>
    <message>
        <source>License agreement</source>
        <translation>Лицензионное соглашение</translation>
    </message>
    <message>
        <source>User Manual</source>
        <translation>Руководство пользователя</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Site's security certificate is not trusted!</source>
        <translation>Сертификат безопасности сайта не является доверенным!</translation>
    </message>
    <message>
        <source>You try connecting to site &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Вы пытаетесь подключиться к сайту &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Http status code: %1</source>
        <translation>Код состояния HTTP: %1</translation>
    </message>
    <message>
        <source>Server replied: %1</source>
        <translation>Ответ сервера: %1</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Error loading page: %1</source>
        <translation>Ошибка загрузки страницы: %1</translation>
    </message>
    <message>
        <source>When connecting to: %1.</source>
        <translation>При подключении к: %1.</translation>
    </message>
    <message>
        <source>Try checking the network connection.</source>
        <translation>Проверьте сетевое подключение.</translation>
    </message>
    <message>
        <source>If your have a firewall, make sure that the application is permitted to access the network.</source>
        <translation>Если у вас установлен брандмауэр, убедитесь, что приложению разрешён доступ к сети.</translation>
    </message>
    <message>
        <source>If connection is presented, try checking &lt;b&gt;&lt;a href='%1'&gt;connection settings&lt;/a&gt;&lt;/b&gt;.</source>
        <translation>Если подключение есть, проверьте &lt;b&gt;&lt;a href='%1'&gt;настройки подключения&lt;/a&gt;&lt;/b&gt;.</translation>
    </message>
</context>
</TS>