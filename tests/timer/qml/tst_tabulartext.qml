import QtQuick
import QtTest
import Kelvandor.App

// The dial's texts in fixed digit cells: from one second to the next no character moves.
Item {
    id: root
    width: 400
    height: 200

    TabularText {
        id: line
        font: Fonts.rounded(40, Font.DemiBold)
        color: "black"
    }

    FontMetrics {
        id: metrics
        font: line.font
    }

    TestCase {
        name: "TabularText"
        when: windowShown

        // The scene x and width of each cell, left to right.
        function cells() {
            const row = line.children[0];
            row.forceLayout();
            const out = [];
            for (let i = 0; i < row.children.length; ++i) {
                const c = row.children[i];
                if (c.run !== undefined)
                    out.push({
                        "text": c.run,
                        "x": c.mapToItem(root, 0, 0).x,
                        "width": c.width
                    });
            }
            return out.sort((a, b) => a.x - b.x);
        }

        function test_theFontHasProportionalDigits() {
            // Without cells the digits would move: "1" and "0" differ in this font.
            verify(Math.abs(metrics.advanceWidth("1") - metrics.advanceWidth("0")) > 0.5);
        }

        function test_charactersKeepTheirPlaces_data() {
            return [{
                    "tag": "the time",
                    "texts": ["11:11:11", "10:59:58", "08:47:30", "00:00:00"]
                }, {
                    "tag": "the caption",
                    "texts": ["Remaining (69%)", "Remaining (11%)", "Remaining (80%)"]
                }, {
                    "tag": "hours without a leading zero",
                    "texts": ["8:00:00", "7:59:59", "1:11:11"]
                }];
        }
        function test_charactersKeepTheirPlaces(data) {
            line.text = data.texts[0];
            const first = cells();
            const width = line.implicitWidth;
            compare(first.map(c => c.text).join(""), data.texts[0]);
            for (let t = 1; t < data.texts.length; ++t) {
                line.text = data.texts[t];
                const now = cells();
                compare(now.map(c => c.text).join(""), data.texts[t]);
                compare(now.length, first.length);
                for (let i = 0; i < now.length; ++i) {
                    fuzzyCompare(now[i].x, first[i].x, 0.01, `cell ${i} of "${data.texts[t]}"`);
                    fuzzyCompare(now[i].width, first[i].width, 0.01, `cell ${i} of "${data.texts[t]}"`);
                }
                compare(line.implicitWidth, width);
            }
        }

        // A new font size (a live change of the dial's shape) re-measures the cells: the digits sit
        // in cells as wide as the new font's widest digit, neither with gaps nor squeezed.
        function test_cellsFollowTheFontSize_data() {
            return [{
                    "tag": "larger",
                    "size": 80
                }, {
                    "tag": "smaller",
                    "size": 20
                }];
        }
        function test_cellsFollowTheFontSize(data) {
            line.text = "10:04:17";
            line.font = Fonts.rounded(data.size, Font.DemiBold);
            let widest = 0;
            for (let d = 0; d <= 9; ++d)
                widest = Math.max(widest, metrics.advanceWidth(String(d)));
            const digits = cells().filter(c => c.text >= "0" && c.text <= "9");
            compare(digits.length, 6);
            for (let i = 0; i < digits.length; ++i)
                compare(digits[i].width, Math.ceil(widest), `digit ${i} at ${data.size}`);
            line.font = Fonts.rounded(40, Font.DemiBold);
        }

        function test_readsAsOneText() {
            line.text = "Remaining (69%)";
            compare(line.Accessible.name, "Remaining (69%)");
            compare(cells().length, 4); // "Remaining (", "6", "9", "%)"
            line.text = "";
            compare(cells().length, 0);
        }
    }
}
