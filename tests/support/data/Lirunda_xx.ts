<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="xx">
<context>
    <name>TranslationModel</name>
    <message>
        <source>Auto</source>
        <translation>Selbst</translation>
    </message>
</context>
<context>
    <name>LirundaApplication</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsWidget</name>
    <message>
        <source>Interface language:</source>
        <translation>Sprache der Oberfläche:</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
</context>
<context>
    <name>AboutDialog</name>
    <message>
        <source>Lirunda</source>
        <translation>Lirunda (xx)</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Fassung %1</translation>
    </message>
    <message>
        <source>Copyright © %1 KERVO. All rights reserved.</source>
        <translation>© %1 KERVO. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;%1&quot;&gt;License agreement&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;%1&quot;&gt;Lizenzvertrag&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>PasswordDialog</name>
    <message>
        <source>New password:</source>
        <translation>Neues Kennwort:</translation>
    </message>
    <message>
        <source>Confirm new password:</source>
        <translation>Kennwort bestätigen:</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Operations panel</source>
        <translation>Vorgänge</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Werkzeugleiste</translation>
    </message>
</context>
<context>
    <name>BrowserWidget</name>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
</context>
</TS>
