#pragma once
#include "Presenter.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQmlProperty>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// A sheet driven by a boolean flag, like a view's own sheet modifier: the flag becoming true presents
// `source` on the app's presentation stack, becoming false dismisses it, and the sheet going away by
// any means (a drag down, a tap outside, the content closing itself) writes false back. The value the
// flag has when the element is set up is not a change: a flag already true then presents nothing.
//
// The flag is the bool property `flag` of `target`; without a target the element keeps its own.
// The content gets this element as its initial property `presentation` (it must declare it) and
// closes itself by writing `presentation.isPresented = false`.
class SheetPresentation : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(QString flag READ flag WRITE setFlag NOTIFY flagChanged)
    Q_PROPERTY(bool isPresented READ isPresented WRITE setIsPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(Presenter::Style style READ style WRITE setStyle NOTIFY optionsChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY optionsChanged)
    // The content's initial properties, read at each presentation.
    Q_PROPERTY(QVariantMap properties READ properties WRITE setProperties NOTIFY optionsChanged)
    // Bottom-sheet options (the defaults are what every bottom sheet of the app uses).
    Q_PROPERTY(QVariantList detents READ detents WRITE setDetents NOTIFY optionsChanged)
    Q_PROPERTY(bool prefersGrabberVisible MEMBER m_grabber NOTIFY optionsChanged)
    Q_PROPERTY(int smallestUndimmedDetentIdentifier MEMBER m_undimmed NOTIFY optionsChanged)
    Q_PROPERTY(bool prefersScrollingExpandsWhenScrolledToEdge MEMBER m_scrollingExpands NOTIFY optionsChanged)
    Q_PROPERTY(bool prefersEdgeAttachedInCompactHeight MEMBER m_edgeAttached NOTIFY optionsChanged)
    Q_PROPERTY(
        bool widthFollowsPreferredContentSizeWhenEdgeAttached MEMBER m_widthFollows NOTIFY optionsChanged)
    // The user cannot close the sheet by pulling it down, tapping outside or Escape; only the content
    // (or the flag) closes it.
    Q_PROPERTY(bool interactiveDismissDisabled MEMBER m_dismissDisabled NOTIFY optionsChanged)
    // The stack entry now shown for this element, 0 when none.
    Q_PROPERTY(int presentedId READ presentedId NOTIFY presentedIdChanged)

public:
    enum Detent { Medium, Large };
    Q_ENUM(Detent)
    static constexpr int noDetent = -1;

    explicit SheetPresentation(QObject *parent = nullptr);
    ~SheetPresentation() override;

    QObject *target() const { return m_target; }
    void setTarget(QObject *target);
    QString flag() const { return m_flagName; }
    void setFlag(const QString &name);
    bool isPresented() const;
    void setIsPresented(bool on);
    Presenter::Style style() const { return m_style; }
    void setStyle(Presenter::Style style);
    QUrl source() const { return m_source; }
    void setSource(const QUrl &url);
    QVariantMap properties() const { return m_properties; }
    void setProperties(const QVariantMap &properties);
    QVariantList detents() const { return m_detents; }
    void setDetents(const QVariantList &detents);
    int presentedId() const { return m_presentedId; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void targetChanged();
    void flagChanged();
    void isPresentedChanged();
    void optionsChanged();
    void presentedIdChanged();
    // The sheet has gone (after the flag was written false).
    void dismissed();

private slots:
    void onFlagNotified();

private:
    void bindFlag();
    void presentationChanged(bool on);
    void onEntryDismissed(int id);
    QVariantMap sheetOptions() const;

    QPointer<QObject> m_target;
    QString m_flagName;
    QQmlProperty m_flag;
    QMetaObject::Connection m_flagConnection;
    bool m_local = false; // the flag without a target
    bool m_seen = false;  // the value the last change notice saw
    bool m_complete = false;
    Presenter::Style m_style = Presenter::Sheet;
    QUrl m_source;
    QVariantMap m_properties;
    QVariantList m_detents{Medium, Large};
    bool m_grabber = true;
    int m_undimmed = noDetent;
    bool m_scrollingExpands = true;
    bool m_edgeAttached = false;
    bool m_widthFollows = false;
    bool m_dismissDisabled = false;
    int m_presentedId = 0;
};
