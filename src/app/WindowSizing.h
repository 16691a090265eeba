#pragma once
#include <QObject>
#include <QSize>
#include <QtQml/qqmlregistration.h>

// The window's sizes on a screen with a given free area (logical pixels). Every screen is laid out
// in at least `layoutMinimum`; a screen with less room (a small display, a large scale factor) gets a
// smaller window whose content scrolls, so the window never needs more than the free area.
class WindowSizing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QSize layoutMinimum READ layoutMinimum CONSTANT)
public:
    static constexpr QSize phone{390, 844};
    // Room left for the window's frame and title bar when the first size is chosen.
    static constexpr int frameAllowance = 48;

    explicit WindowSizing(QObject *parent = nullptr) : QObject(parent) {}

    static QSize layoutMinimum() { return {320, 560}; }
    // The layout's minimum, cut down to the free area.
    Q_INVOKABLE static QSize minimumSize(QSize available);
    // The first size: the phone's proportions, at most the phone's size, as tall as the free area
    // less the frame allows, never below the minimum and never beyond the free area.
    Q_INVOKABLE static QSize fittedSize(QSize available);
};
