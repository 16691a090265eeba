#pragma once
#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <QVariantList>

// How one option of the picker is drawn at a given row offset.
struct PickerOptionLook {
    Q_GADGET
    QML_VALUE_TYPE(pickerOptionLook)
    Q_PROPERTY(qreal r MEMBER r CONSTANT)
    Q_PROPERTY(qreal scale MEMBER scale CONSTANT)
    Q_PROPERTY(bool hidden MEMBER hidden CONSTANT)
    Q_PROPERTY(qreal rotation MEMBER rotation CONSTANT)
public:
    // 0 in the middle, negative to the right, positive to the left.
    qreal r = 0;
    // 1 − |r|, never below 0.001.
    qreal scale = 1;
    // Drawn not at all (it keeps its place).
    bool hidden = false;
    // Degrees about the vertical axis.
    qreal rotation = 0;
};

// The state and arithmetic of the horizontal snapping picker: where the row rests, where it is dragged
// to, which option is selected. ScrollablePicker.qml draws the row at persistentOffset + offset and
// animates towards that value as `moved` says.
//
// Option i's centre lies at pickerWidth / 2 + i × itemWidth + the row offset, so an offset of
// −(i × itemWidth) brings option i to the middle.
class PickerTrack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY optionsChanged)
    // Undefined (an invalid QVariant) is the empty selection.
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // The picker's own width.
    Q_PROPERTY(qreal pickerWidth READ pickerWidth WRITE setPickerWidth NOTIFY geometryChanged)
    // The caller's item width; undefined for the default of 0.15 × pickerWidth.
    Q_PROPERTY(QVariant requestedItemWidth READ requestedItemWidth WRITE setRequestedItemWidth NOTIFY
                   geometryChanged)
    // The width actually used for one item.
    Q_PROPERTY(qreal itemWidth READ itemWidth NOTIFY geometryChanged)
    // The width of the spacer before the first and after the last item.
    Q_PROPERTY(qreal spacerWidth READ spacerWidth NOTIFY geometryChanged)
    Q_PROPERTY(qreal persistentOffset READ persistentOffset NOTIFY offsetsChanged)
    Q_PROPERTY(qreal offset READ offset NOTIFY offsetsChanged)
public:
    // How the view goes to the new row offset.
    enum Motion {
        Immediate, // no animation
        EaseOut,   // 0.15 s ease-out, while the finger moves
        Spring     // the snap: response 0.5 s, damping fraction 1
    };
    Q_ENUM(Motion)

    static constexpr qreal defaultItemWidthFactor = 0.15;
    // Beyond either end the row moves at 1 / rubberBand of the finger.
    static constexpr qreal rubberBand = 2.5;

    explicit PickerTrack(QObject *parent = nullptr);

    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList &options);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &selection);
    qreal pickerWidth() const { return m_pickerWidth; }
    void setPickerWidth(qreal width);
    QVariant requestedItemWidth() const { return m_requestedItemWidth; }
    void setRequestedItemWidth(const QVariant &width);
    qreal itemWidth() const;
    qreal spacerWidth() const;
    qreal persistentOffset() const { return m_persistentOffset; }
    qreal offset() const { return m_offset; }

    // The drag's horizontal translation since it began.
    Q_INVOKABLE void handleDragChanged(qreal tx);
    Q_INVOKABLE void handleDragEnded(qreal tx);
    // A tap on an option: centre it with the spring and select it. Nothing for an unknown option.
    Q_INVOKABLE void selectOption(const QVariant &option);
    // Shows the selection in the middle without animation, or selects the first option when the
    // selection is not among the options. Waits until there is a positive item width and at least one
    // option: before layout the width is 0, and a caller may hand over its options a moment later.
    Q_INVOKABLE void positionOnAppear();

    // The option whose item covers x (in the picker's coordinates) with the row at `rowOffset`;
    // -1 over the spacers or when nothing can be hit.
    Q_INVOKABLE int indexAt(qreal x, qreal rowOffset) const;
    // The look of option `index` with the row at `rowOffset`, for a picker `pickerWidth` wide with
    // items `itemWidth` wide. Everything it depends on is an argument, so a QML binding on it follows
    // the geometry as well as the row.
    Q_INVOKABLE static PickerOptionLook look(int index, qreal rowOffset, qreal itemWidth, qreal pickerWidth);
    Q_INVOKABLE int indexOf(const QVariant &option) const;
    // Equality of two option values; numbers compare by value, whatever their type.
    Q_INVOKABLE static bool sameValue(const QVariant &a, const QVariant &b);

    // |value| rounded to the nearest whole number, halves away from zero.
    static qreal roundedIndex(qreal value);

signals:
    void optionsChanged();
    // Once per actual change of the selection, whatever changed it.
    void selectionChanged();
    void geometryChanged();
    void offsetsChanged();
    // The offsets have new values; the view goes to persistentOffset + offset as `motion` says.
    void moved(PickerTrack::Motion motion);

private:
    bool usable() const;
    // The index for a total offset t: 0 past the first option, n − 1 past the last, else the nearest.
    int indexFor(qreal t) const;
    void setOffsets(qreal persistentOffset, qreal offset, Motion motion);
    void tryPositionOnAppear();

    QVariantList m_options;
    QVariant m_selection;
    qreal m_pickerWidth = 0;
    QVariant m_requestedItemWidth;
    qreal m_persistentOffset = 0;
    qreal m_offset = 0;
    bool m_appearPending = false;
};
