// A double click on a knob's value opens an edit box with the value; Enter or
// leaving the box sends the typed number (clamped, on the parameter's own
// scale) as one gesture, as a drag is sent, so that the host records it;
// Escape and text without a number send nothing; a box closed without typing
// leaves the value as it was, even where it shows fewer decimals than the
// parameter has.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, near, selectThresholdMode } from "./support/pageSession.js";

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser.close(); });

describe ("the edit box", () =>
{
    const openings = [
        { knobId: "lfo-rate-knob",    text: "0.50" },
        { knobId: "detune-knob",      text: "5.0" },
        { knobId: "threshold-knob",   text: "-40.0", thresholdMode: true },
        { knobId: "grain-size-knob",  text: "400" },
        { knobId: "grain-count-knob", text: "8" },
        { knobId: "mix-knob",         text: "100" }
    ];

    for (const { knobId, text, thresholdMode } of openings)
    {
        it (`opens on ${knobId} with "${text}", focused, all selected, in place of the hidden value`, async (t) =>
        {
            const editor = await browser.openEditor (t);

            if (thresholdMode)
                await selectThresholdMode (editor);

            const input = await editor.openEditBox (knobId);

            assert.equal (await input.inputValue(), text);
            assert.deepEqual (await input.evaluate ((box) => ({
                focused: document.activeElement === box,
                selected: [ box.selectionStart, box.selectionEnd ],
                afterValue: box.previousElementSibling.classList.contains ("knob-value"),
                valueHidden: box.previousElementSibling.style.display === "none"
            })), { focused: true, selected: [ 0, text.length ], afterValue: true, valueHidden: true });
        });
    }
});

const oneGesture = [ "sliderDragStarted", "valueChanged", "sliderDragEnded" ];
const hostGesture = [ "beginGesture", "setValue", "endGesture" ];

describe ("committing a typed value", () =>
{
    const cases = [
        { knobId: "threshold-knob", parameterId: "THRESHOLD",  typed: "-80",          value: -60,  text: "-60.0 dB", why: "clamped to the minimum", thresholdMode: true },
        { knobId: "grain-size-knob", parameterId: "GRAIN_SIZE", typed: "2000",        value: 1000, text: "1000 ms",  why: "clamped to the maximum" },
        { knobId: "lfo-rate-knob",  parameterId: "LFO_RATE",   typed: "5",            value: 5,    text: "5.00 Hz",  why: "through the skewed scale and back" },
        { knobId: "drift-knob",     parameterId: "DRIFT",      typed: "12.34",        value: 12.3, text: "12%",      why: "snapped to the 0.1 step" },
        { knobId: "detune-knob",    parameterId: "DETUNE",     typed: "  7.26 cents", value: 7.3,  text: "7.3 ct",   why: "leading blanks and trailing text" },
        { knobId: "grain-count-knob", parameterId: "GRAIN_COUNT", typed: "31.6",      value: 32,   text: "32",       why: "an integer parameter rounds" }
    ];

    for (const c of cases)
    {
        it (`"${c.typed}" into ${c.knobId} sets ${c.value}, shown "${c.text}": ${c.why}`, async (t) =>
        {
            const editor = await browser.openEditor (t);

            if (c.thresholdMode)
                await selectThresholdMode (editor);

            const input = await editor.openEditBox (c.knobId);
            const mark = await editor.mark();

            await input.fill (c.typed);
            await input.press ("Enter");
            await editor.quiet();

            const sent = await editor.sent (c.parameterId, mark);
            assert.deepEqual (sent.map ((e) => e.eventType), oneGesture, "one value inside a gesture");
            assert.deepEqual ((await editor.hostLog (c.parameterId, mark)).map ((e) => e.type), hostGesture);
            near (await editor.value (c.parameterId), c.value, 1e-4, "parameter");
            assert.equal (await editor.valueText (c.knobId), c.text);
            assert.equal (await editor.page.locator (".knob-input").count(), 0, "the box is gone");
        });
    }

    it ("sends nothing for text without a leading number, and shows the value again", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const input = await editor.openEditBox ("mix-knob");
        const mark = await editor.mark();

        await input.fill ("loud");
        await input.press ("Enter");
        await editor.quiet();

        assert.deepEqual (await editor.allSent (mark), []);
        assert.equal (await editor.page.locator (".knob-input").count(), 0);
        assert.equal (await editor.page.locator ("#mix-knob .knob-value").isVisible(), true);
        assert.equal (await editor.valueText ("mix-knob"), "100%");
    });

    it ("sends nothing on Escape, whatever was typed", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const input = await editor.openEditBox ("drift-knob");
        const mark = await editor.mark();

        await input.fill ("75");
        await input.press ("Escape");
        await editor.quiet();

        assert.deepEqual (await editor.allSent (mark), []);
        assert.equal (await editor.page.locator (".knob-input").count(), 0);
        assert.equal (await editor.valueText ("drift-knob"), "0%");
    });

    it ("commits once when the box loses the focus to a click elsewhere", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const input = await editor.openEditBox ("drift-knob");
        const mark = await editor.mark();

        await input.fill ("30");
        await editor.page.mouse.click (60, 200);
        await editor.quiet();

        const sent = await editor.sent ("DRIFT", mark);
        assert.deepEqual (sent.map ((e) => e.eventType), oneGesture);
        near (sent[1].value, 30, 1e-4, "value sent");
        assert.deepEqual ((await editor.hostLog ("DRIFT", mark)).map ((e) => e.type), hostGesture);
        assert.equal (await editor.valueText ("drift-knob"), "30%");
        assert.equal (await editor.page.locator (".knob-input").count(), 0);
    });

    it ("typed while the same knob is dragged, joins the drag's gesture rather than opening one inside it", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const input = await editor.openEditBox ("drift-knob");
        await input.fill ("30");

        // The press keeps the focus in the box, so Enter still reaches it mid-drag.
        const { x, y } = await editor.knobCentre ("drift-knob");
        const mark = await editor.mark();
        await editor.page.mouse.move (x, y);
        await editor.page.mouse.down();
        await editor.page.keyboard.press ("Enter");
        await editor.page.mouse.up();
        await editor.quiet();

        const sent = await editor.sent ("DRIFT", mark);
        assert.deepEqual (sent.map ((e) => e.eventType), oneGesture);
        near (sent[1].value, 30, 1e-4, "value sent");
        assert.deepEqual ((await editor.hostLog ("DRIFT", mark)).map ((e) => e.type), hostGesture);
    });

    it ("leaving an untouched box sends the parameter's own value, which changes nothing", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.openEditBox ("detune-knob");
        const mark = await editor.mark();

        await editor.page.mouse.click (60, 200);
        await editor.quiet();

        const sent = await editor.sent ("DETUNE", mark);
        assert.equal (sent.length, 1);
        near (sent[0].value, 5, 1e-6, "value sent");
        assert.deepEqual (await editor.hostLog ("DETUNE", mark), []);
        assert.equal (await editor.valueText ("detune-knob"), "5.0 ct");
    });
});

describe ("a box that shows fewer decimals than its parameter has", () =>
{
    // The knobs in percent step by 0.1 but show whole numbers: 12.3 % opens as "12".
    const cases = [
        { knobId: "mix-knob",       parameterId: "MIX",       value: 12.3, text: "12" },
        { knobId: "mix-knob",       parameterId: "MIX",       value: 64.5, text: "65" },
        { knobId: "drift-knob",     parameterId: "DRIFT",     value: 33.3, text: "33" },
        { knobId: "lfo-depth-knob", parameterId: "LFO_DEPTH", value: 49.6, text: "50" }
    ];

    // Sets the parameter from the host and opens the knob's box on it.
    async function openOn (t, c)
    {
        const editor = await browser.openEditor (t);
        await editor.automate (c.parameterId, c.value);
        await editor.quiet();

        const input = await editor.openEditBox (c.knobId);
        assert.equal (await input.inputValue(), c.text);

        return { editor, input, before: await editor.value (c.parameterId), mark: await editor.mark() };
    }

    async function expectUnchanged (editor, c, before, mark)
    {
        assert.equal (await editor.value (c.parameterId), before);
        assert.deepEqual (await editor.hostLog (c.parameterId, mark), [], "the host saw no change");

        for (const event of await editor.sent (c.parameterId, mark))
            near (event.value, c.value, 1e-4, "a value sent");

        assert.equal (await editor.page.locator (".knob-input").count(), 0, "the box is gone");
    }

    for (const c of cases)
    {
        it (`left by a click elsewhere without typing, keeps ${c.parameterId} at ${c.value} (shown "${c.text}")`, async (t) =>
        {
            const { editor, before, mark } = await openOn (t, c);

            await editor.page.mouse.click (60, 200);
            await editor.quiet();

            await expectUnchanged (editor, c, before, mark);
        });
    }

    it ("closed with Enter without typing, keeps the value too", async (t) =>
    {
        const c = cases[0];
        const { editor, input, before, mark } = await openOn (t, c);

        await input.press ("Enter");
        await editor.quiet();

        await expectUnchanged (editor, c, before, mark);
    });

    it ("commits the text it showed once that text is typed", async (t) =>
    {
        const c = cases[1];
        const { editor, input, mark } = await openOn (t, c);

        await input.fill (c.text);
        await editor.page.mouse.click (60, 200);
        await editor.quiet();

        near (await editor.value (c.parameterId), 65, 1e-4, "parameter");
        assert.deepEqual ((await editor.hostLog (c.parameterId, mark)).map ((e) => e.type), hostGesture);
    });
});

describe ("an update while the box is open", () =>
{
    it ("changes neither text nor vine; the knob catches up when the box closes", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.settle();
        await editor.openEditBox ("drift-knob");

        await editor.automate ("DRIFT", 50);
        await editor.settle();

        assert.equal (await editor.valueText ("drift-knob"), "0%");
        assert.equal (await editor.vineFraction ("drift-knob"), 0);

        await editor.page.keyboard.press ("Escape");
        assert.equal (await editor.valueText ("drift-knob"), "50%", "the text at once");
        await editor.settle();
        near (await editor.vineFraction ("drift-knob"), 0.5, 0.001, "vine");
    });

    it ("leaves the other knobs free to follow", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.openEditBox ("drift-knob");

        await editor.automate ("MIX", 25);
        await editor.quiet();

        assert.equal (await editor.valueText ("mix-knob"), "25%");
    });
});
