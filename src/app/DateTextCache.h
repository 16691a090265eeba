#pragma once
#include "Formatters.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// The timer header's two texts (the full weekday name and the long date) without ICU at launch.
//
// Loading ICU's locale data for them costs several megabytes and milliseconds on the first frame.
// So what ICU writes them with (the long-date pattern, the names, the digits) is kept in a small file
// in the data folder, once per locale, and later launches write the texts from it. A description is
// kept for use only when it writes a year of dates exactly as ICU does; otherwise (another calendar, a
// pattern field it does not know) the file says so and the texts always come from ICU.
class DateTextCache {
public:
    struct Texts {
        QString weekday;
        QString longDate;
        bool fromKept = false; // written from the kept description, not by ICU
    };

    // What a Gregorian date is written with. `format` gives no text for a field it does not know.
    struct Description {
        Formatters::DateSymbols symbols;
        std::optional<QString> format(const QString &pattern, QDate date) const;
    };

    explicit DateTextCache(QString path);
    // The one of the app, keeping its file in the data folder.
    static DateTextCache &shared();
    static QString defaultPath();

    // The texts of the local date of `instant`, as Formatters writes them.
    Texts texts(const QDateTime &instant);

    // The key a kept description must carry to be used: the locale and the ICU data it came from.
    static QString currentKey();
    static QByteArray serialize(const QString &key, const std::optional<Description> &description);
    // Nothing when the bytes are not a description for `key`; an empty optional inside when they say
    // that ICU is always to be used for it.
    static std::optional<std::optional<Description>> parse(const QByteArray &bytes, const QString &key);
    // The description of the current locale from ICU, if it writes every checked date as ICU does.
    static std::optional<Description> fromIcu();

private:
    QString m_path;
    QString m_key;                            // the key of what is held below
    std::optional<Description> m_description; // nothing: ICU writes the texts
};
