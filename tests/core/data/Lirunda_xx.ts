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
</TS>
