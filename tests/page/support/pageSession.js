// One headless Chromium and one tab per test file; each test loads the page
// afresh, served over loopback, with the stand-in plug-in installed before any
// of its scripts run.

import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { installFakePlugin } from "./fakePlugin.js";
import { startPageServer } from "./pageServer.js";

const chromiumArguments = [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--no-first-run",
    "--disable-sync",
    "--disable-quic"
];

// Asserts that a number lies within a tolerance of the expected one.
export const near = (actual, expected, tolerance, what) =>
    assert.ok (Math.abs (actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected}`);

// Switches MODE to Threshold from the host and waits until the page shows it.
export async function selectThresholdMode (editor)
{
    await editor.automate ("MODE", 1);
    await editor.page.waitForFunction (() => ! document.getElementById ("threshold-knob").classList.contains ("disabled"));
}

export async function startBrowser()
{
    const server = await startPageServer();
    const browser = await chromium.launch ({
        executablePath: process.env.KRYOFAL_CHROMIUM || "/usr/bin/chromium",
        args: chromiumArguments,
        headless: true
    });

    // One tab serves every test of a file: each test loads the page afresh,
    // which costs far less than a new renderer.
    const context = await browser.newContext ({ viewport: { width: 550, height: 530 }, deviceScaleFactor: 1 });
    const page = await context.newPage();
    await page.addInitScript (installFakePlugin);
    const editor = new EditorPage (page);

    return {
        server,

        // Loads the page for one test, with the stand-in plug-in answering at
        // once, or, with `answering: false`, holding every answer back until
        // `resume()`. The test fails if the page raised an error or logged a warning.
        async openEditor (t, { answering = true } = {})
        {
            await editor.load (server.url + (answering ? "" : "#hold"), answering);
            t.after (() => assert.deepEqual (editor.errors, [], "the page reported errors or warnings"));
            return editor;
        },

        async close()
        {
            await browser.close();
            await server.close();
        }
    };
}

export class EditorPage
{
    constructor (page)
    {
        this.page = page;
        this.errors = [];

        page.on ("pageerror", (error) => this.errors.push (error.message));
        page.on ("console", (message) =>
        {
            // The images may not exist yet in the tree, and the page must work
            // without them; the browser's own favicon request is not the page's.
            const source = message.location().url;

            if (source.includes ("/assets/") || source.endsWith ("/favicon.ico"))
                return;

            if (message.type() === "error" || message.type() === "warning")
                this.errors.push (message.text());
        });
    }

    async load (url, answering)
    {
        await this.page.goto ("about:blank");
        this.errors = [];
        await this.page.goto (url);

        // Bound: the script module has asked all twelve relays, and when the
        // stand-in answers, all 24 answers have arrived.
        await this.page.waitForFunction ((expectAnswers) =>
        {
            const plugin = window.kryofalPlugin;
            const count = (direction) => plugin.events.filter ((e) => e.direction === direction).length;
            return count ("toPlugin") >= 12 && (! expectAnswers || (count ("toPage") >= 24 && plugin.isQuiet()));
        }, answering, { polling: "raf" });
    }

    // Waits until the stand-in has taken in everything the page sent and
    // delivered every answer: texts and looks are then final, vines may still glide.
    async quiet()
    {
        await this.page.waitForFunction (() => window.kryofalPlugin.isQuiet(), null, { polling: "raf" });
    }

    // Waits until the stand-in has delivered everything and no vine has moved
    // for a few frames.
    async settle()
    {
        await this.page.evaluate (async () =>
        {
            const read = () => [ ...document.querySelectorAll (".knob-vine") ].map ((v) => v.style.strokeDashoffset).join ("|");
            let last = read();
            let stillFrames = 0;

            for (let frame = 0; frame < 1200 && stillFrames < 3; ++frame)
            {
                await new Promise ((resolve) => requestAnimationFrame (resolve));
                const now = read();
                stillFrames = (now === last && window.kryofalPlugin.isQuiet()) ? stillFrames + 1 : 0;
                last = now;
            }
        });
    }

    // The current end of the event record; pass it to `sent` or `hostLog` to see only what follows.
    mark()
    {
        return this.page.evaluate (() => window.kryofalPlugin.seq);
    }

    // Events from the page to the plug-in, for one parameter, as { eventType, value }.
    sent (parameterId, since = 0)
    {
        return this.page.evaluate (([ id, from ]) =>
            window.kryofalPlugin.events
                .filter ((e) => e.direction === "toPlugin" && e.parameterId === id && e.seq >= from)
                .map ((e) => e.event), [ parameterId, since ]);
    }

    // Everything the page sent after `since`, as "PARAMETER eventType".
    allSent (since = 0)
    {
        return this.page.evaluate ((from) =>
            window.kryofalPlugin.events
                .filter ((e) => e.direction === "toPlugin" && e.seq >= from)
                .map ((e) => (e.parameterId ?? e.channel) + " " + e.event.eventType), since);
    }

    // What the host saw of one parameter: gestures and values.
    hostLog (parameterId, since = 0)
    {
        return this.page.evaluate (([ id, from ]) =>
            window.kryofalPlugin.hostLog.filter ((e) => e.parameterId === id && e.seq >= from), [ parameterId, since ]);
    }

    value (parameterId)
    {
        return this.page.evaluate ((id) => window.kryofalPlugin.value (id), parameterId);
    }

    async automate (parameterId, value)
    {
        await this.page.evaluate (([ id, v ]) => window.kryofalPlugin.automate (id, v), [ parameterId, value ]);
    }

    // From now on the stand-in records what the page sends but answers nothing.
    async holdAnswers()
    {
        await this.page.evaluate (() => { window.kryofalPlugin.answering = false; });
    }

    async resume()
    {
        await this.page.evaluate (() => window.kryofalPlugin.resume());
    }

    valueText (knobId)
    {
        return this.page.evaluate ((id) => document.querySelector (`#${id} .knob-value`).textContent, knobId);
    }

    // The share of the 270 degree sweep that the vine draws: 0 empty, 1 full.
    vineFraction (knobId)
    {
        return this.page.evaluate ((id) =>
        {
            const vine = document.querySelector (`#${id} .knob-vine`);
            const arcLength = parseFloat (vine.style.strokeDasharray);
            return (arcLength - parseFloat (vine.style.strokeDashoffset)) / arcLength;
        }, knobId);
    }

    vineStyle (knobId)
    {
        return this.page.evaluate ((id) =>
        {
            const vine = document.querySelector (`#${id} .knob-vine`);
            return { dasharray: vine.style.strokeDasharray, dashoffset: parseFloat (vine.style.strokeDashoffset) };
        }, knobId);
    }

    classes (selector)
    {
        return this.page.evaluate ((s) => [ ...document.querySelector (s).classList ], selector);
    }

    async knobCentre (knobId)
    {
        const box = await this.page.locator (`#${knobId} .knob-visual`).boundingBox();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    }

    // Presses on the knob's dial, moves the pointer dy pixels (negative is up) in
    // `steps` equal moves and releases.
    async dragKnob (knobId, dy, steps = 10)
    {
        const { x, y } = await this.knobCentre (knobId);
        await this.page.mouse.move (x, y);
        await this.page.mouse.down();
        await this.page.mouse.move (x, y + dy, { steps });
        await this.page.mouse.up();
    }

    async openEditBox (knobId)
    {
        await this.page.dblclick (`#${knobId} .knob-value`);
        return this.page.locator (`#${knobId} .knob-input`);
    }
}
