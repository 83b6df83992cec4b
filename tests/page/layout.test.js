// The page is a fixed 550 x 530 panel whose main boxes sit where the editor's
// layout puts them; text-sized boxes depend on the serif font at hand, so
// their heights are checked loosely.

import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser } from "./support/pageSession.js";

const artifactsDir = path.join (path.dirname (fileURLToPath (import.meta.url)), "artifacts");

let browser;
before (async () => { browser = await startBrowser(); });
after (async () => { await browser.close(); });

const pixel = 1;
const fontSlack = 6;

async function box (editor, selector)
{
    return editor.page.evaluate ((s) =>
    {
        const r = document.querySelector (s).getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, centreX: (r.left + r.right) / 2, centreY: (r.top + r.bottom) / 2 };
    }, selector);
}

function assertEdges (actual, expected, tolerance, what)
{
    for (const [ edge, value ] of Object.entries (expected))
        assert.ok (Math.abs (actual[edge] - value) <= tolerance, `${what} ${edge}: ${actual[edge]}, expected ${value}`);
}

describe ("the page", () =>
{
    it ("is exactly 550 x 530 px, does not scroll and offers no text selection", async (t) =>
    {
        const editor = await browser.openEditor (t);

        const page = await editor.page.evaluate (() =>
        {
            window.scrollTo (0, 200);
            const root = document.documentElement;
            return {
                body: [ document.body.offsetWidth, document.body.offsetHeight ],
                app: [ document.getElementById ("app").offsetWidth, document.getElementById ("app").offsetHeight ],
                scrollSize: [ root.scrollWidth, root.scrollHeight ],
                scrolled: [ window.scrollX, window.scrollY ],
                overflow: getComputedStyle (document.body).overflow,
                userSelect: getComputedStyle (document.body).userSelect
            };
        });

        assert.deepEqual (page, {
            body: [ 550, 530 ],
            app: [ 550, 530 ],
            scrollSize: [ 550, 530 ],
            scrolled: [ 0, 0 ],
            overflow: "hidden",
            userSelect: "none"
        });
    });

    it ("requests only its own five resources", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.settle();

        const own = new Set ([ "/", "/js/juce/index.js", "/js/juce/check_native_interop.js", "/assets/paper1.jpg", "/assets/muscles.png" ]);
        const others = browser.server.requests.filter ((p) => ! own.has (p) && p !== "/favicon.ico");
        assert.deepEqual (others, []);
    });
});

describe ("placement", () =>
{
    // Edges that follow from the page size alone, to the pixel.
    const fixedBoxes = [
        { selector: "#header",           edges: { left: 0,   top: 0,   right: 550, bottom: 50 } },
        { selector: "#grain-particles",  edges: { left: 195, top: 160, right: 355, bottom: 320 } },
        { selector: "#freeze-container", edges: { left: 205, top: 170, right: 345, bottom: 310 } },
        { selector: "#freeze-button",    edges: { left: 205, top: 170, right: 345, bottom: 310 } },
        { selector: "#knobs-container",  edges: { left: 10,  top: 320, right: 540 } },
        { selector: "#lfo-group",        edges: { top: 430, centreX: 275 } },
        { selector: "#mode-toggle-container", edges: { top: 65, centreX: 275 } },
        { selector: "#reverse-container",     edges: { top: 140, centreX: 275 } },
        { selector: "#freeze-label",     edges: { centreX: 275, centreY: 240 } }
    ];

    // Bottoms of the text-sized boxes, as the serif font makes them.
    const textBoxes = [
        { selector: "#mode-toggle-container", bottom: 95 },
        { selector: "#reverse-container",     bottom: 166 },
        { selector: "#knobs-container",       bottom: 413 },
        { selector: "#lfo-group",             bottom: 521 }
    ];

    it ("puts the main boxes where the layout table says", async (t) =>
    {
        const editor = await browser.openEditor (t);

        for (const { selector, edges } of fixedBoxes)
            await t.test (selector, async () => assertEdges (await box (editor, selector), edges, pixel, selector));

        for (const { selector, bottom } of textBoxes)
            await t.test (`${selector} bottom`, async () => assertEdges (await box (editor, selector), { bottom }, fontSlack, selector));
    });

    it ("keeps the Reverse switch clear of the Freeze button and every control below the header band", async (t) =>
    {
        const editor = await browser.openEditor (t);

        assert.ok ((await box (editor, "#reverse-container")).bottom <= (await box (editor, "#freeze-button")).top);

        for (const selector of [ "#mode-toggle-container", "#reverse-container", "#freeze-container", "#knobs-container", "#lfo-group" ])
            assert.ok ((await box (editor, selector)).top >= 50, selector);
    });

    it ("hangs the Drift LFO tab 8 px above the group's top edge, 13 px in from its left edge", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const group = await box (editor, "#lfo-group");
        const tab = await box (editor, "#lfo-group-label");

        assertEdges (tab, { top: group.top - 8, left: group.left + 13 }, pixel, "tab");
    });

    it ("places the six grain particles inside the freeze outline", async (t) =>
    {
        const editor = await browser.openEditor (t);
        const corners = await editor.page.evaluate (() =>
            [ ...document.querySelectorAll (".particle") ].map ((p) => [ p.getBoundingClientRect().left, p.getBoundingClientRect().top ]));

        assert.deepEqual (corners, [ [ 243, 192 ], [ 307, 208 ], [ 275, 272 ], [ 227, 256 ], [ 323, 240 ], [ 259, 288 ] ]);
    });

    it ("lays the eight knobs out in a row of six and a group of two, with the shape selector last", async (t) =>
    {
        const editor = await browser.openEditor (t);

        const row = [ "threshold-knob", "drift-knob", "grain-size-knob", "grain-count-knob", "detune-knob", "mix-knob" ];
        const lefts = [];

        for (const id of row)
        {
            const b = await box (editor, `#${id}`);
            assert.equal (b.top, 320, id);
            lefts.push (b.left);
        }

        assert.deepEqual ([ ...lefts ].sort ((a, b) => a - b), lefts, "left to right in markup order");

        const rate = await box (editor, "#lfo-rate-knob");
        const depth = await box (editor, "#lfo-depth-knob");
        const shape = await box (editor, "#lfo-shape-toggle");
        assert.ok (Math.abs (depth.left - rate.right - 12) <= pixel && Math.abs (shape.left - depth.right - 12) <= pixel, "12 px apart");
        assert.ok (rate.top === depth.top && depth.top === shape.top, "top-aligned");
    });
});

describe ("screenshot", () =>
{
    it ("is saved as artifacts/page.png", async (t) =>
    {
        const editor = await browser.openEditor (t);
        await editor.settle();

        await mkdir (artifactsDir, { recursive: true });
        const shot = await editor.page.screenshot ({ path: path.join (artifactsDir, "page.png") });

        assert.ok (shot.length > 1000);
    });
});
