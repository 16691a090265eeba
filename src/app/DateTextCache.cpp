/*
 * Gives the weekday and long-date texts of an instant, formatting them with its own code from a
 * description of the locale's date symbols that is kept in a file. texts() compares the current
 * locale key with the one last seen. On a change it reads the file through parse(). When the file
 * does not fit, it builds the description with fromIcu(), which must match ICU on a set of dates,
 * and stores it through serialize(). The file holds a header and the key, then either the "icu"
 * marker, which means ICU formats for that key, or a pattern line and one tab-joined line per
 * list.
 */
#include "DateTextCache.h"

#include "AtomicFile.h"
#include "Logging.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <iterator>
#include <unicode/uversion.h>

namespace {
const QByteArray kHeader = QByteArrayLiteral("Kelvandor date texts 1");
const QByteArray kUseIcu = QByteArrayLiteral("icu");
const QByteArray kPattern = QByteArrayLiteral("pattern\t");
// texts() reads at most this many bytes of the file.
constexpr qint64 kMaxFileBytes = 64 * 1024;
const QString kWeekdayPattern = QStringLiteral("EEEE");

using Symbols = Formatters::DateSymbols;

// The lists in the order they are kept, with the length each must have.
struct ListField {
    // A pointer to member lets one loop read, write and check every list in serialize(), parse()
    // and complete().
    QStringList Symbols::*list;
    int size;
};
// This order is the order of the lines after the pattern line, so serialize() and parse() depend
// on it; complete() checks each count.
constexpr ListField kLists[] = {
    {&Symbols::months, 12},         {&Symbols::shortMonths, 12},   {&Symbols::standaloneMonths, 12},
    {&Symbols::shortStandaloneMonths, 12}, {&Symbols::weekdays, 7}, {&Symbols::shortWeekdays, 7},
    {&Symbols::standaloneWeekdays, 7}, {&Symbols::shortStandaloneWeekdays, 7}, {&Symbols::digits, 10},
};

// Tabs separate list items and line breaks separate lines in the file, so text holding them could
// not be read back.
bool keepable(const QString &text) {
    return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QLatin1Char('\r'));
}

bool complete(const Symbols &symbols) {
    // Only Gregorian descriptions are kept, since format() knows no other calendar.
    if (!symbols.gregorian || symbols.longDatePattern.isEmpty() || !keepable(symbols.longDatePattern))
        return false;
    for (const ListField &field : kLists) {
        const QStringList &list = symbols.*field.list;
        if (list.size() != field.size)
            return false;
        for (const QString &item : list)
            if (!keepable(item))
                return false;
    }
    // format() looks each digit up by value, so an empty entry would drop characters from every
    // number.
    for (const QString &digit : symbols.digits)
        if (digit.isEmpty())
            return false;
    return true;
}

// The dates a description is checked on: every day of a month (all digits, all weekdays), a day of
// every month, and years that differ in their digits and in their last two.
QList<QDate> checkedDates() {
    QList<QDate> dates;
    for (int day = 1; day <= 31; ++day)
        dates << QDate(2026, 1, day);
    for (int month = 2; month <= 12; ++month)
        dates << QDate(2026, month, 15);
    for (int year : {1999, 2000, 2009, 2100, 2345})
        dates << QDate(year, 6, 7);
    return dates;
}
} // namespace

// Handles only the letters y, M, L, d, E and c, with limited counts; any other letter or count
// gives nullopt, so the caller falls back to ICU.
std::optional<QString> DateTextCache::Description::format(const QString &pattern, QDate date) const {
    if (!symbols.gregorian || !date.isValid() || date.year() < 1)
        return std::nullopt;
    // Pads with zeros to the minimum width, then maps each digit through the locale's digits: 7
    // with width 2 gives "07", written as digits[0] and digits[7].
    auto number = [this](int value, qsizetype minimumDigits) {
        QString text;
        for (QChar c : QString::number(value).rightJustified(minimumDigits, QLatin1Char('0')))
            text += symbols.digits.value(c.digitValue());
        return text;
    };
    QString text;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // '' is a quote mark; anything between quotes is written as it stands.
            if (i + 1 < size && pattern.at(i + 1) == QLatin1Char('\'')) {
                text += c;
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < size) {
                if (pattern.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < size && pattern.at(j + 1) == QLatin1Char('\'')) {
                        text += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += pattern.at(j++);
            }
            // The closing quote is skipped; for an unclosed quote j equals size, so i goes past
            // the end and the loop stops.
            i = j + 1;
            continue;
        }
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        if (!letter) {
            text += c;
            ++i;
            continue;
        }
        // The run of one letter is its count: "EEEE" gives 4.
        qsizetype count = 1;
        while (i + count < size && pattern.at(i + count) == c)
            ++count;
        i += count;
        // dayOfWeek() runs from Monday 1 to Sunday 7, so % 7 turns Sunday into 0 and Wednesday
        // stays 3.
        const int weekday = date.dayOfWeek() % 7; // Sunday first
        switch (c.unicode()) {
        case 'y':
            // "yy" keeps the last two digits (2009 gives "09"); other counts pad the whole year to
            // that width, so "y" gives 2026.
            text += count == 2 ? number(date.year() % 100, 2) : number(date.year(), count);
            break;
        case 'M':
        case 'L': {
            const bool standalone = c == QLatin1Char('L');
            // One or two letters give the number, three the short name, four the full name; five
            // or more are refused.
            if (count <= 2)
                text += number(date.month(), count);
            else if (count == 3)
                text += (standalone ? symbols.shortStandaloneMonths : symbols.shortMonths).value(date.month() - 1);
            else if (count == 4)
                text += (standalone ? symbols.standaloneMonths : symbols.months).value(date.month() - 1);
            else
                return std::nullopt;
            break;
        }
        case 'd':
            if (count > 2)
                return std::nullopt;
            text += number(date.day(), count);
            break;
        case 'E':
            if (count <= 3)
                text += symbols.shortWeekdays.value(weekday);
            else if (count == 4)
                text += symbols.weekdays.value(weekday);
            else
                return std::nullopt;
            break;
        case 'c':
            // Only three or four letters are supported for c; one or two give nullopt.
            if (count == 3)
                text += symbols.shortStandaloneWeekdays.value(weekday);
            else if (count == 4)
                text += symbols.standaloneWeekdays.value(weekday);
            else
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
    }
    return text;
}

DateTextCache::DateTextCache(QString path) : m_path(std::move(path)) {}

DateTextCache &DateTextCache::shared() {
    // A function-local static, built on the first call and shared by all later ones.
    static DateTextCache cache(defaultPath());
    return cache;
}

QString DateTextCache::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Kelvandor/date-texts");
}

// The locale name, its BCP 47 name and the ICU version are all part of the key, so a change in any
// of them discards the kept description.
QString DateTextCache::currentKey() {
    const QLocale locale;
    return locale.name() + QLatin1Char('|') + locale.bcp47Name() + QStringLiteral("|ICU ") +
           QStringLiteral(U_ICU_VERSION);
}

QByteArray DateTextCache::serialize(const QString &key, const std::optional<Description> &description) {
    QByteArray bytes = kHeader + '\n' + key.toUtf8() + '\n';
    // With no usable description, or a key holding a tab or line break, only the marker is written
    // after the key.
    if (!description || !complete(description->symbols) || !keepable(key))
        return bytes + kUseIcu + '\n';
    bytes += kPattern + description->symbols.longDatePattern.toUtf8() + '\n';
    for (const ListField &field : kLists)
        bytes += (description->symbols.*field.list).join(QLatin1Char('\t')).toUtf8() + '\n';
    return bytes;
}

// Three outcomes: nullopt when the bytes do not fit this key and layout, an empty description when
// the marker says to use ICU, and a kept description otherwise.
std::optional<std::optional<DateTextCache::Description>> DateTextCache::parse(const QByteArray &bytes,
                                                                             const QString &key) {
    QList<QByteArray> lines = bytes.split('\n');
    // The marker form "header\nkey\nicu\n" splits into four pieces, the last of them empty.
    if (lines.size() < 4 || lines.at(0) != kHeader || QString::fromUtf8(lines.at(1)) != key)
        return std::nullopt;
    if (lines.at(2) == kUseIcu)
        return std::optional<Description>();
    // The pattern sits at index 2 and the nine lists at indexes 3 to 11, so at least twelve pieces
    // are needed.
    if (!lines.at(2).startsWith(kPattern) || lines.size() < 3 + int(std::size(kLists)))
        return std::nullopt;
    Description description;
    description.symbols.gregorian = true;
    description.symbols.longDatePattern = QString::fromUtf8(lines.at(2).mid(kPattern.size()));
    int line = 3;
    for (const ListField &field : kLists)
        description.symbols.*field.list = QString::fromUtf8(lines.at(line++)).split(QLatin1Char('\t'));
    // Each line must split into exactly the count it needs; a month line with eleven names rejects
    // the whole file.
    if (!complete(description.symbols))
        return std::nullopt;
    return std::optional<Description>(description);
}

std::optional<DateTextCache::Description> DateTextCache::fromIcu() {
    Description description{Formatters::dateSymbols()};
    if (!complete(description.symbols))
        return std::nullopt;
    for (const QDate &date : checkedDates()) {
        const QDateTime noon(date, QTime(12, 0));
        // Every checked date must match ICU's weekday and long date exactly; a single difference
        // leaves no description, and the marker is kept for this key.
        if (description.format(description.symbols.longDatePattern, date) != Formatters::longDate(noon) ||
            description.format(kWeekdayPattern, date) != Formatters::pattern(noon, kWeekdayPattern))
            return std::nullopt;
    }
    return description;
}

DateTextCache::Texts DateTextCache::texts(const QDateTime &instant) {
    const QString key = currentKey();
    bool taken = false; // from ICU on this call: ICU's formatters are built already
    if (key != m_key) {
        // First use, or the locale changed: what is kept for it, or else ICU's once more.
        m_key = key;
        m_description.reset();
        std::optional<std::optional<Description>> kept;
        QFile file(m_path);
        if (file.open(QIODevice::ReadOnly))
            kept = parse(file.read(kMaxFileBytes), key);
        // A kept marker leaves m_description empty, so ICU formats without fromIcu() being run
        // again.
        if (kept) {
            m_description = *kept;
        } else {
            taken = true;
            m_description = fromIcu();
            QString error;
            // A failed write is only reported: the description is still used in memory, and the
            // file is tried again the next time the key changes.
            if (!AtomicFile::write(m_path, serialize(key, m_description), &error))
                qCWarning(lcApp) << "the date texts could not be kept:" << error;
        }
    }
    if (m_description && !taken && instant.isValid()) {
        const QDate date = instant.toLocalTime().date();
        const std::optional<QString> weekday = m_description->format(kWeekdayPattern, date);
        const std::optional<QString> longDate = m_description->format(m_description->symbols.longDatePattern, date);
        // If either pattern cannot be formatted, both texts come from ICU, and the false flag says
        // so.
        if (weekday && longDate)
            return {*weekday, *longDate, true};
    }
    return {Formatters::pattern(instant, kWeekdayPattern), Formatters::longDate(instant), false};
}
