#pragma once
#include <QString>
#include <QUrl>

// Links the user asked to open (the store's review page, the terms, the privacy policy). Where the
// desktop cannot open one (no browser), an alert says so and shows the link as selectable text, so
// that it can still be copied into a browser by hand.
namespace Links {
// False, and nothing shown, for a URL that is not openable at all; the outcome of the hand-off
// arrives later.
bool open(const QUrl &url);

QString failureTitle();
QString failureMessage(const QString &error);
} // namespace Links
