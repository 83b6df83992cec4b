// The Freeze button, the Reverse switch and the Mode and LFO shape selectors:
// a click sends one "valueChanged", the look follows the plug-in's answer, and
// Mode interlocks the Freeze button with the threshold knob.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "./support/pageSession.js";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser.close(); });

const hasClass = async (editor, selector, name) => (await editor.classes (selector)).includes (name);

async function activeIndices (editor, selector)
{
    return editor.page.evaluate ((s) =>
        [ ...document.querySelectorAll (s) ].flatMap ((element, i) => element.classList.contains ("active") ? [ i ] : []), selector);
}

describe ("the Mode selector", () =>
{
    it ("sends the option's choice and, on the answer, lights it and swaps which control is disabled", async (t) =>
    {
        const editor = await browser.openEditor (t);
        let mark = await editor.mark();

        await editor.page.click (".mode-option[data-mode='1']");
        await editor.quiet();

        assert.deepEqual (await editor.sent ("MODE", mark), [ { eventType: "valueChanged", value: 1 } ]);
        assert.deepEqual ((await editor.hostLog ("MODE", mark)).map ((e) => e.type), [ "beginGesture", "setValue", "endGesture" ]);
        assert.deepEqual (await activeIndices (editor, ".mode-option"), [ 1 ]);
        assert.equal (await hasClass (editor, "#freeze-button", "disabled"), true);
        assert.equal (await hasClass (editor, "#threshold-knob", "disabled"), false);

        mark = await editor.mark();
        await editor.page.click (".mode-option[data-mode='0']");
        await editor.quiet();

        assert.deepEqual (await editor.sent ("MODE", mark), [ { eventType: "valueChanged", value: 0 } ]);
        assert.deepEqual (await activeIndices (editor, ".mode-option"), [ 0 ]);
        assert.equal (await hasClass (editor, "#freeze-button", "disabled"), false);
        assert.equal (await hasClass (editor, "#threshold-knob", "disabled"), true);
    });
});

describe ("the LFO shape selector", () =>
{
    it ("sends 0.5 for Tri, 1 for Rnd and 0 for Sin, lighting the one the plug-in reports", async (t) =>
    {
        const editor = await browser.openEditor (t);

        for (const [ shape, value, label ] of [ [ 1, 0.5, "Tri" ], [ 2, 1, "Rnd" ], [ 0, 0, "Sin" ] ])
        {
            const mark = await editor.mark();
            await editor.page.click (`.lfo-shape-option[data-shape='${shape}']`);
            await editor.quiet();

            assert.deepEqual (await editor.sent ("LFO_SHAPE", mark), [ { eventType: "valueChanged", value } ], label);
            assert.deepEqual (await activeIndices (editor, ".lfo-shape-option"), [ shape ], label);
            assert.equal (await editor.value ("LFO_SHAPE"), shape, label);
        }
    });
});

describe ("the Freeze button", () =>
{
    it ("in Manual mode toggles FREEZE, lighting the button and the particles on the answer", async (t) =>
    {
        const editor = await browser.openEditor (t);

        for (const expected of [ true, false ])
        {
            const mark = await editor.mark();
            await editor.page.click ("#freeze-button");
            await editor.quiet();

            assert.deepEqual (await editor.sent ("FREEZE", mark), [ { eventType: "valueChanged", value: expected } ]);
            assert.deepEqual ((await editor.hostLog ("FREEZE", mark)).map ((e) => e.type), [ "beginGesture", "setValue", "endGesture" ]);
            assert.equal (await hasClass (editor, "#freeze-button", "active"), expected);
            assert.equal (await hasClass (editor, "#grain-particles", "active"), expected);
        }
    });

    it ("in Threshold mode is dimmed and a click sends nothing", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.page.click (".mode-option[data-mode='1']");
        await editor.quiet();
        const mark = await editor.mark();

        await editor.page.click ("#freeze-button");
        await editor.quiet();

        assert.deepEqual (await editor.allSent (mark), []);
        assert.equal (await hasClass (editor, "#freeze-button", "disabled"), true);
        assert.equal (await editor.page.locator ("#freeze-button").evaluate ((b) => getComputedStyle (b).opacity), "0.4");
    });

    it ("stays lit, dimmed, with its particles, when Threshold mode comes while FREEZE is on", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.page.click ("#freeze-button");
        await editor.quiet();

        await editor.automate ("MODE", 1);
        await editor.quiet();

        assert.deepEqual ((await editor.classes ("#freeze-button")).sort(), [ "active", "disabled" ]);
        assert.equal (await hasClass (editor, "#grain-particles", "active"), true);
    });

    it ("follows FREEZE from the host in Threshold mode too", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.automate ("MODE", 1);
        await editor.automate ("FREEZE", true);
        await editor.quiet();

        assert.deepEqual ((await editor.classes ("#freeze-button")).sort(), [ "active", "disabled" ]);
        assert.equal (await hasClass (editor, "#grain-particles", "active"), true);
    });
});

describe ("the Reverse switch", () =>
{
    it ("toggles REVERSE and lights on the answer", async (t) =>
    {
        const editor = await browser.openEditor (t);

        for (const expected of [ true, false ])
        {
            const mark = await editor.mark();
            await editor.page.click ("#reverse-toggle");
            await editor.quiet();

            assert.deepEqual (await editor.sent ("REVERSE", mark), [ { eventType: "valueChanged", value: expected } ]);
            assert.equal (await hasClass (editor, "#reverse-toggle", "active"), expected);
        }
    });
});

describe ("a click without an answer", () =>
{
    const clicks = [
        { what: "Reverse",         selector: "#reverse-toggle",                 watch: "#reverse-toggle" },
        { what: "Freeze",          selector: "#freeze-button",                  watch: "#freeze-button" },
        { what: "Threshold mode",  selector: ".mode-option[data-mode='1']",     watch: ".mode-option[data-mode='1']" },
        { what: "the Rnd shape",   selector: ".lfo-shape-option[data-shape='2']", watch: ".lfo-shape-option[data-shape='2']" }
    ];

    for (const { what, selector, watch } of clicks)
    {
        it (`on ${what} sends its value but changes no look until the plug-in answers`, async (t) =>
        {
            const editor = await browser.openEditor (t);
            await editor.holdAnswers();
            const mark = await editor.mark();

            await editor.page.click (selector);
            await editor.quiet();

            assert.equal ((await editor.allSent (mark)).length, 1);
            assert.equal (await hasClass (editor, watch, "active"), false);

            await editor.resume();
            await editor.quiet();
            assert.equal (await hasClass (editor, watch, "active"), true);
        });
    }
});
