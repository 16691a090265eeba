#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace OnboardingView {

// One welcome page.
struct OnboardPage {
    QString image;       // an image asset, or a symbol name when `isSymbol`
    bool isSymbol = false;
    bool roundedImage = false;
    QString title;
    QString subtitle;
    bool isGradient = false; // the image's shape in the app green instead of its own colours
};

// The first-run pages: three pages, "Continue" advancing through them and, on the last, asking for
// notification permission; the sheet closes when the answer arrives. When the sheet has gone,
// "onboardingPresented" becomes true and permission is asked once more (answered at once when the
// user has already answered), which refreshes "notificationsEnabled". Main thread only.
class OnboardingVM : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The visible page, 0 to 2.
    Q_PROPERTY(int selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // [{image, isSymbol, roundedImage, title, subtitle, isGradient}]
    Q_PROPERTY(QVariantList pages READ pageList CONSTANT)
    Q_PROPERTY(int pageCount READ pageCount CONSTANT)
    // False closes the sheet; the QML dismisses itself on it.
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)

public:
    static constexpr const char *presentedKey = "onboardingPresented";

    explicit OnboardingVM(QObject *parent = nullptr);

    static const QList<OnboardPage> &pages();
    QVariantList pageList() const;
    int pageCount() const { return int(pages().size()); }
    int selection() const { return m_selection; }
    // Kept within the pages.
    void setSelection(int selection);
    bool isPresented() const { return m_isPresented; }
    void setIsPresented(bool on);

    // "Continue": on the last page asks for permission and sends "onboardingFinished"; before it
    // moves to the next page. A light haptic either way.
    Q_INVOKABLE void continueTapped();
    Q_INVOKABLE void nextPage();
    // Once the sheet has gone.
    Q_INVOKABLE void onDisappearAction();
    void authorizationCompleted(bool granted);
    // Where an image asset ("Icon-1") lives in the resources.
    Q_INVOKABLE static QUrl imageUrl(const QString &name);

signals:
    void selectionChanged();
    void isPresentedChanged();

private:
    void requestAuthorization();

    int m_selection = 0;
    bool m_isPresented = true;
};

} // namespace OnboardingView
