#include "operations/OrderDeskBridge.h"

#include "operations/OrderDesk.h"

OrderDeskBridge::OrderDeskBridge(OrderDesk* desk)
    : ScriptBridge(desk)
    , desk(desk)
{
}

void OrderDeskBridge::print(QVariant jsonObject)
{
    if (desk)
        desk->print(jsonObject);
}

void OrderDeskBridge::copy(QVariant jsonObject)
{
    if (desk)
        desk->copy(jsonObject);
}

void OrderDeskBridge::download(QVariant jsonObject)
{
    if (desk)
        desk->download(jsonObject);
}

void OrderDeskBridge::executeOrder(QString orderNumber, QByteArray OrderUrl)
{
    if (desk)
        desk->executeOrder(orderNumber, OrderUrl);
}

QString OrderDeskBridge::facade() const
{
    // The page's own scripts may replace Array, Number and friends later:
    // the facade keeps the originals. A page list longer than any document
    // goes over as it is, for the desk to refuse, and is not copied. The
    // calls go through the bridge itself, which the functions hold: the web
    // engine collects a bridge that nothing in the page reaches, and a method
    // taken from it alone then points into what went with it.
    return QStringLiteral("function (bridge) {"
                          " 'use strict';"
                          " var isArray = Array.isArray, toNumber = Number;"
                          " function pageNumber(value) {"
                          "  return typeof value === 'number' || typeof value === 'string' ? toNumber(value) >>> 0 : 0;"
                          " }"
                          " function request(value) {"
                          "  if (value === null || typeof value !== 'object' || isArray(value))"
                          "   return value;"
                          "  var plain = {};"
                          "  for (var key in value)"
                          "   plain[key] = value[key];"
                          "  var pages = plain.pages;"
                          "  if (isArray(pages) && pages.length <= %1) {"
                          "   var numbers = [];"
                          "   for (var i = 0; i < pages.length; ++i)"
                          "    numbers[i] = pageNumber(pages[i]);"
                          "   plain.pages = numbers;"
                          "  }"
                          "  return plain;"
                          " }"
                          " return Object.freeze({"
                          "  print: function (value) { bridge.print(request(value)); },"
                          "  copy: function (value) { bridge.copy(request(value)); },"
                          "  download: function (value) { bridge.download(value); },"
                          "  executeOrder: function (number, url) { bridge.executeOrder(number, url); }"
                          " });"
                          "}")
        .arg(OrderDesk::maxPages);
}
