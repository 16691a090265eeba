#include "SheetPresentation.h"
#include "Logging.h"
#include <QQuickWindow>

SheetPresentation::SheetPresentation(QObject *parent) : QObject(parent) {
    connect(Presenter::shared(), &Presenter::dismissed, this, &SheetPresentation::onEntryDismissed);
}

SheetPresentation::~SheetPresentation() {
    // The content of a sheet that goes away takes what it presented with it.
    if (m_presentedId && Presenter::shared()->contains(m_presentedId)) {
        const int id = m_presentedId;
        m_presentedId = 0;
        disconnect(Presenter::shared(), nullptr, this, nullptr);
        Presenter::shared()->dismiss(id);
    }
}

void SheetPresentation::setTarget(QObject *target) {
    if (m_target == target)
        return;
    m_target = target;
    bindFlag();
    emit targetChanged();
}

void SheetPresentation::setFlag(const QString &name) {
    if (m_flagName == name)
        return;
    m_flagName = name;
    bindFlag();
    emit flagChanged();
}

void SheetPresentation::bindFlag() {
    if (m_flagConnection)
        disconnect(m_flagConnection);
    m_flag = QQmlProperty();
    if (m_target && !m_flagName.isEmpty()) {
        m_flag = QQmlProperty(m_target, m_flagName);
        if (!m_flag.isValid() || !m_flag.isWritable() || !m_flag.hasNotifySignal())
            qCWarning(lcApp) << "sheet flag" << m_flagName << "is not a writable notifying property of"
                             << m_target;
        else
            m_flagConnection = connect(m_target, m_flag.property().notifySignal(), this,
                                       metaObject()->method(metaObject()->indexOfSlot("onFlagNotified()")));
    }
    // A new flag starts from the value it has: that value is not a change.
    m_seen = isPresented();
    emit isPresentedChanged();
}

bool SheetPresentation::isPresented() const {
    if (m_flag.isValid())
        return m_flag.read().toBool();
    return m_local;
}

void SheetPresentation::setIsPresented(bool on) {
    if (m_flag.isValid()) {
        m_flag.write(on); // the target's notice brings us back to onFlagNotified
        return;
    }
    if (m_local == on)
        return;
    m_local = on;
    onFlagNotified();
}

void SheetPresentation::onFlagNotified() {
    const bool value = isPresented();
    emit isPresentedChanged();
    if (!m_complete || value == m_seen)
        return;
    m_seen = value;
    presentationChanged(value);
}

void SheetPresentation::componentComplete() {
    m_complete = true;
    m_seen = isPresented();
}

void SheetPresentation::setStyle(Presenter::Style style) {
    if (m_style == style)
        return;
    m_style = style;
    emit optionsChanged();
}

void SheetPresentation::setSource(const QUrl &url) {
    if (m_source == url)
        return;
    m_source = url;
    emit optionsChanged();
}

void SheetPresentation::setProperties(const QVariantMap &properties) {
    m_properties = properties;
    emit optionsChanged();
}

void SheetPresentation::setDetents(const QVariantList &detents) {
    m_detents = detents;
    emit optionsChanged();
}

QVariantMap SheetPresentation::sheetOptions() const {
    return {{QStringLiteral("detents"), m_detents},
            {QStringLiteral("prefersGrabberVisible"), m_grabber},
            {QStringLiteral("smallestUndimmedDetentIdentifier"), m_undimmed},
            {QStringLiteral("prefersScrollingExpandsWhenScrolledToEdge"), m_scrollingExpands},
            {QStringLiteral("prefersEdgeAttachedInCompactHeight"), m_edgeAttached},
            {QStringLiteral("widthFollowsPreferredContentSizeWhenEdgeAttached"), m_widthFollows},
            {QStringLiteral("interactiveDismissDisabled"), m_dismissDisabled}};
}

void SheetPresentation::presentationChanged(bool on) {
    Presenter *presenter = Presenter::shared();
    if (on) {
        // Nothing to present from (no window showing the presentation layer): the flag goes back
        // to false, so that the next tap can present again. The window need not be active yet: the
        // click that activates a window reaches it before its activation does.
        QQuickWindow *window = presenter->window();
        if (!presenter->layer() || !window || !window->isVisible()) {
            qCInfo(lcApp) << "nothing to present" << m_source << "from; flag reset";
            setIsPresented(false);
            return;
        }
        QVariantMap properties = m_properties;
        properties.insert(QStringLiteral("presentation"), QVariant::fromValue<QObject *>(this));
        // Known before the content is built, which may close itself at once.
        m_presentedId = presenter->nextId();
        presenter->present(m_source, properties, m_style, sheetOptions());
        emit presentedIdChanged();
        return;
    }
    if (m_presentedId && presenter->contains(m_presentedId))
        presenter->dismiss(m_presentedId); // our dismissal notice clears the id
}

void SheetPresentation::onEntryDismissed(int id) {
    if (id == 0 || id != m_presentedId)
        return;
    m_presentedId = 0;
    emit presentedIdChanged();
    setIsPresented(false);
    emit dismissed();
}
