/*
 * Holds the picker's snapping arithmetic. Drags and taps become an option index, and the new row
 * offsets go out through setOffsets, whose moved signal tells the view how to animate; the
 * selection follows. positionOnAppear only sets a pending flag, which each later change of options
 * or geometry retries until it can run. Option values are compared through sameValue.
 */
#include "PickerTrack.h"

#include <QMetaType>
#include <cmath>

namespace {
// Only these types compare by value in sameValue; a string that holds digits does not count as a
// number here.
bool isNumber(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// QML hands over null as well as undefined for "nothing".
QVariant normalised(const QVariant &v) {
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr)
        return QVariant();
    return v;
}
} // namespace

PickerTrack::PickerTrack(QObject *parent) : QObject(parent) {}

bool PickerTrack::sameValue(const QVariant &a, const QVariant &b) {
    const QVariant x = normalised(a);
    const QVariant y = normalised(b);
    if (!x.isValid() || !y.isValid())
        return x.isValid() == y.isValid();
    if (isNumber(x) && isNumber(y))
        return x.toDouble() == y.toDouble();
    // QVariant would convert 14 and "14" to each other; as options they are different values.
    return x.typeId() == y.typeId() && x == y;
}

qreal PickerTrack::roundedIndex(qreal value) {
    // std::round rounds halves away from zero.
    return std::round(std::abs(value));
}

void PickerTrack::setOptions(const QVariantList &options) {
    if (options == m_options)
        return;
    m_options = options;
    emit optionsChanged();
    tryPositionOnAppear();
}

void PickerTrack::setSelection(const QVariant &selection) {
    const QVariant value = normalised(selection);
    if (sameValue(value, m_selection))
        return;
    m_selection = value;
    emit selectionChanged();
}

void PickerTrack::setPickerWidth(qreal width) {
    if (width == m_pickerWidth)
        return;
    m_pickerWidth = width;
    emit geometryChanged();
    tryPositionOnAppear();
}

void PickerTrack::setRequestedItemWidth(const QVariant &width) {
    const QVariant value = normalised(width);
    if (sameValue(value, m_requestedItemWidth))
        return;
    m_requestedItemWidth = value;
    emit geometryChanged();
    tryPositionOnAppear();
}

qreal PickerTrack::itemWidth() const {
    // A requested width that does not convert to a number gives 0, which makes usable() false and
    // stops every handler.
    if (m_requestedItemWidth.isValid()) {
        bool ok = false;
        const qreal w = m_requestedItemWidth.toDouble(&ok);
        return ok ? w : 0;
    }
    return defaultItemWidthFactor * m_pickerWidth;
}

qreal PickerTrack::spacerWidth() const {
    // It is half the picker minus half an item, so option 0 starts centred: a width of 400 with
    // items of 60 gives a spacer of 170.
    return m_pickerWidth * 0.5 - itemWidth() * 0.5;
}

bool PickerTrack::usable() const {
    const qreal w = itemWidth();
    return std::isfinite(w) && w > 0;
}

int PickerTrack::indexFor(qreal t) const {
    const qreal w = itemWidth();
    const int n = int(m_options.size());
    // With n options the row can move left by at most (n − 1) × w, and an offset past either end
    // pins to that end's option. With no options the result falls outside 0…n−1.
    const qreal max = w * (n - 1);
    if (t > 0)
        return 0;
    if (t < -max)
        return n - 1;
    // Here t is 0 or negative, so t / w is too: t = −130 with w = 60 gives −2.17, which is index
    // 2.
    return int(roundedIndex(t / w));
}

void PickerTrack::setOffsets(qreal persistentOffset, qreal offset, Motion motion) {
    const bool changed = persistentOffset != m_persistentOffset || offset != m_offset;
    m_persistentOffset = persistentOffset;
    m_offset = offset;
    if (changed)
        emit offsetsChanged();
    // Even without a change of the values the view may still be on its way (or have been left
    // behind by an animation), so it always hears where to go.
    emit moved(motion);
}

void PickerTrack::handleDragChanged(qreal tx) {
    if (!usable())
        return;
    const qreal w = itemWidth();
    const int n = int(m_options.size());
    const qreal max = w * (n - 1);
    const qreal t = m_persistentOffset + tx;
    qreal newOffset = tx;
    // Past the first option the overshoot is damped: a resting offset of 0 and tx 50 give t 50 and
    // an offset of 50 / 2.5 + 0 = 20.
    if (t > 0) {
        newOffset = t / rubberBand + (tx - std::abs(t));
    } else if (t < -max) {
        const qreal e = t + max;
        newOffset = e / rubberBand + (tx - e);
    }
    const int index = indexFor(t);
    if (index < 0 || index >= n) {
        setSelection(QVariant());
        return;
    }
    setOffsets(m_persistentOffset, newOffset, EaseOut);
    setSelection(m_options.at(index));
}

void PickerTrack::handleDragEnded(qreal tx) {
    if (!usable())
        return;
    const int n = int(m_options.size());
    const int index = indexFor(m_persistentOffset + tx);
    if (index < 0 || index >= n) {
        setSelection(QVariant());
        return;
    }
    // On release the drag folds into the chosen option's resting offset, and the live offset goes
    // back to 0 with the spring.
    setOffsets(-(itemWidth() * index), 0, Spring);
    setSelection(m_options.at(index));
}

int PickerTrack::indexOf(const QVariant &option) const {
    for (int i = 0; i < m_options.size(); ++i) {
        if (sameValue(m_options.at(i), option))
            return i;
    }
    return -1;
}

void PickerTrack::selectOption(const QVariant &option) {
    if (!usable())
        return;
    const int index = indexOf(option);
    if (index < 0)
        return;
    setOffsets(-(itemWidth() * index), 0, Spring);
    setSelection(m_options.at(index));
}

void PickerTrack::positionOnAppear() {
    m_appearPending = true;
    tryPositionOnAppear();
}

void PickerTrack::tryPositionOnAppear() {
    if (!m_appearPending || !usable() || m_options.isEmpty())
        return;
    m_appearPending = false;
    // A selection that is among the options is centred without animation. Otherwise the first
    // option becomes the selection and the row offsets stay as they are.
    const int index = m_selection.isValid() ? indexOf(m_selection) : -1;
    if (index >= 0)
        setOffsets(-(index * itemWidth()), m_offset, Immediate);
    else
        setSelection(m_options.constFirst());
}

int PickerTrack::indexAt(qreal x, qreal rowOffset) const {
    if (!usable())
        return -1;
    // This undoes the layout: x 230 on a 400-wide picker with 60-wide items and row offset 0 gives
    // (230 − 170) / 60 = 1.3, so index 1.
    const qreal position = (x - spacerWidth() - rowOffset) / itemWidth();
    if (!(position >= 0))
        return -1;
    const qreal index = std::floor(position);
    return index < qreal(m_options.size()) ? int(index) : -1;
}

PickerOptionLook PickerTrack::look(int index, qreal rowOffset, qreal itemWidth, qreal pickerWidth) {
    PickerOptionLook look;
    const qreal half = pickerWidth * 0.5;
    if (!(half > 0) || !std::isfinite(half)) {
        // Without a width nothing can be placed: draw nothing rather than divide by zero.
        look.scale = 0.001;
        look.hidden = true;
        return look;
    }
    // m is the option's centre and r its distance from the middle in half-widths, so the centred
    // option gets scale 1 and one half-width away gets 0.
    const qreal m = half + index * itemWidth + rowOffset;
    look.r = (half - m) / half;
    look.scale = 1 - std::abs(look.r);
    // Scale is floored at 0.001 rather than 0, and that exact floor is what marks the option
    // hidden.
    if (!(look.scale > 0))
        look.scale = 0.001;
    look.hidden = look.scale == 0.001;
    look.rotation = look.r * -90;
    return look;
}
