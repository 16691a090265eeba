/*
 * Wraps a tab step round the list; steps may be negative.
 */
#include "TabKeys.h"

int TabKeys::stepped(int selection, int count, int step) {
    if (count <= 0)
        return selection;
    return (((selection + step) % count) + count) % count;
}
