#include "KelvandorApp.h"
#include "UserDefaults.h"

#include <QQmlEngine>
#include <QtQuickTest>

// Qt Quick Tests load the program's own modules from the embedded resources.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine) {
        // The screens under test, not the first-run pages a fresh profile would meet first.
        UserDefaults::standard()->setValue(QStringLiteral("onboardingPresented"), true);
        KelvandorApp::prepareEngine(*engine);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(kelvandor_qml, Setup)

#include "QmlTestMain.moc"
