// A stand-in for the editor's side of the page's relay channels, installed in the
// page before JUCE's script module loads. It speaks the framework's protocol as
// the editor's twelve relays and parameter attachments do: it answers
// "requestInitialUpdate" with "propertiesChanged" and "valueChanged", applies
// every value from the page the way the real parameter stores it (single
// precision, snapped to its grid, clamped), echoes changes back, and keeps the
// host's view of gestures. Every event in both directions is recorded.
//
// The function runs inside the page (page.addInitScript), so it may use nothing
// from its surroundings. Opened as "/#hold", the page gets no answer until the
// test calls `resume()`; the fragment never reaches the server.

export function installFakePlugin()
{
    const answering = location.hash !== "#hold";
    const f32 = Math.fround;

    // The parameters as the processor lays them out; index is the host index.
    const definitions = {
        FREEZE:      { kind: "toggle",   index: 0,  name: "Freeze",      defaultValue: 0 },
        THRESHOLD:   { kind: "slider",   index: 1,  name: "Threshold",   start: -60,  end: 0,    interval: 0.1,  skew: 1,   defaultValue: -40, label: "dB" },
        MODE:        { kind: "comboBox", index: 2,  name: "Mode",        choices: [ "Manual", "Threshold" ], defaultValue: 0 },
        DRIFT:       { kind: "slider",   index: 3,  name: "Drift",       start: 0,    end: 100,  interval: 0.1,  skew: 1,   defaultValue: 0,   label: "%" },
        MIX:         { kind: "slider",   index: 4,  name: "Mix",         start: 0,    end: 100,  interval: 0.1,  skew: 1,   defaultValue: 100, label: "%" },
        GRAIN_SIZE:  { kind: "slider",   index: 5,  name: "Grain Size",  start: 50,   end: 1000, interval: 1,    skew: 1,   defaultValue: 400, label: "ms" },
        GRAIN_COUNT: { kind: "slider",   index: 6,  name: "Grain Count", start: 2,    end: 32,   interval: 1,    skew: 1,   defaultValue: 8,   label: "", isInt: true },
        LFO_RATE:    { kind: "slider",   index: 7,  name: "LFO Rate",    start: 0.01, end: 10,   interval: 0.01, skew: 0.4, defaultValue: 0.5, label: "Hz" },
        LFO_DEPTH:   { kind: "slider",   index: 8,  name: "LFO Depth",   start: 0,    end: 100,  interval: 0.1,  skew: 1,   defaultValue: 50,  label: "%" },
        LFO_SHAPE:   { kind: "comboBox", index: 9,  name: "LFO Shape",   choices: [ "Sine", "Triangle", "Random" ], defaultValue: 0 },
        REVERSE:     { kind: "toggle",   index: 10, name: "Reverse",     defaultValue: 0 },
        DETUNE:      { kind: "slider",   index: 11, name: "Detune",      start: 0,    end: 50,   interval: 0.1,  skew: 1,   defaultValue: 5,   label: "cents" }
    };

    // The editor registers its relays in this order, which fixes the page's lists.
    const sliderNames = [ "THRESHOLD", "DRIFT", "GRAIN_SIZE", "GRAIN_COUNT", "MIX", "DETUNE", "LFO_RATE", "LFO_DEPTH" ];
    const toggleNames = [ "FREEZE", "REVERSE" ];
    const comboBoxNames = [ "MODE", "LFO_SHAPE" ];

    const channelPrefixes = { slider: "__juce__slider", toggle: "__juce__toggle", comboBox: "__juce__comboBox" };

    const clamp = (v, lo, hi) => Math.min (hi, Math.max (lo, v));

    const approximatelyEqual = (a, b) =>
        Math.abs (a - b) <= Math.max (1.1754943508222875e-38, 1.1920928955078125e-7 * Math.max (Math.abs (a), Math.abs (b)));

    // Every parameter as a range in the framework's manner: toggles are 0..1 in
    // steps of 1, choices 0..n-1 in steps of 1, and an integer parameter rounds
    // to whole numbers rather than snapping to a grid.
    function makeRange (d)
    {
        if (d.kind === "toggle")
            return { start: 0, end: 1, interval: 1, skew: 1 };

        if (d.kind === "comboBox")
            return { start: 0, end: d.choices.length - 1, interval: 1, skew: 1 };

        return { start: f32 (d.start), end: f32 (d.end), interval: f32 (d.interval), skew: f32 (d.skew), isInt: d.isInt === true };
    }

    // Every step in single precision, as the framework computes it.
    function snapToLegalValue (r, v)
    {
        if (r.isInt)
        {
            // roundToInt: to the nearest whole number, a half to the even one.
            v = clamp (v, r.start, r.end);
            const nearest = Math.round (v);
            return (nearest - v === 0.5 && nearest % 2 !== 0) ? nearest - 1 : nearest;
        }

        if (r.interval > 0)
            v = f32 (r.start + f32 (r.interval * Math.floor (f32 (f32 (f32 (v - r.start) / r.interval) + 0.5))));

        return (v <= r.start || r.end <= r.start) ? r.start : (v >= r.end ? r.end : v);
    }

    function convertTo0to1 (r, v)
    {
        const proportion = clamp (f32 (f32 (snapToLegalValue (r, v) - r.start) / f32 (r.end - r.start)), 0, 1);
        return r.skew === 1 ? proportion : f32 (Math.pow (proportion, r.skew));
    }

    function convertFrom0to1 (r, n)
    {
        let proportion = clamp (n, 0, 1);

        if (r.skew !== 1 && proportion > 0)
            proportion = f32 (Math.exp (f32 (f32 (Math.log (proportion)) / r.skew)));

        return snapToLegalValue (r, f32 (r.start + f32 (f32 (r.end - r.start) * proportion)));
    }

    const parameters = {};

    for (const [id, d] of Object.entries (definitions))
    {
        const range = makeRange (d);
        parameters[id] = { id, ...d, range, value: f32 (d.defaultValue), relayValue: 0 };
    }

    const plugin = {
        answering,
        events: [],     // { seq, direction: "toPlugin" | "toPage", parameterId, event }
        hostLog: [],    // { seq, parameterId, type: "beginGesture" | "setValue" | "endGesture" | "automation", value }
        pending: [],
        inFlight: 0,
        seq: 0
    };

    function parameterForChannel (channel)
    {
        for (const [kind, prefix] of Object.entries (channelPrefixes))
        {
            if (channel.startsWith (prefix))
            {
                const p = parameters[channel.slice (prefix.length)];
                return p !== undefined && p.kind === kind ? p : null;
            }
        }

        return null;
    }

    function record (list, entry)
    {
        list.push ({ seq: plugin.seq++, ...entry });
    }

    // The framework delivers each event to the page as a script evaluation of
    // its own, so each arrives as a separate task, in the order sent.
    function sendToPage (p, event)
    {
        const channel = channelPrefixes[p.kind] + p.id;
        plugin.inFlight++;

        setTimeout (() =>
        {
            plugin.inFlight--;
            record (plugin.events, { direction: "toPage", parameterId: p.id, event });
            window.__JUCE__.backend.emitByBackend (channel, JSON.stringify (event));
        }, 0);
    }

    const normalisedValue = (p) => convertTo0to1 (p.range, p.value);

    // What the attachment sends after any change of its parameter.
    function sendValue (p)
    {
        const scaled = convertFrom0to1 (p.range, normalisedValue (p));

        if (p.kind === "slider")
        {
            p.relayValue = scaled;
            sendToPage (p, { eventType: "valueChanged", value: scaled });
        }
        else if (p.kind === "toggle")
        {
            sendToPage (p, { eventType: "valueChanged", value: scaled >= 0.5 });
        }
        else
        {
            sendToPage (p, { eventType: "valueChanged", value: convertTo0to1 (p.range, scaled) });
        }
    }

    function sendProperties (p)
    {
        const event = { eventType: "propertiesChanged" };

        if (p.kind === "slider")
        {
            const r = p.range;
            Object.assign (event, {
                start: r.start,
                end: r.end,
                skew: r.skew,
                name: p.name,
                label: p.label,
                numSteps: Math.trunc (f32 (f32 (r.end - r.start) / r.interval)) + 1,
                interval: r.interval,
                parameterIndex: p.index
            });
        }
        else
        {
            Object.assign (event, { name: p.name, parameterIndex: p.index });

            if (p.kind === "comboBox")
                event.choices = p.choices;
        }

        sendToPage (p, event);
    }

    // setValueNotifyingHost: the parameter snaps the value, tells the host and its listeners.
    function setNormalised (p, normalised, type)
    {
        p.value = convertFrom0to1 (p.range, normalised);
        record (plugin.hostLog, { parameterId: p.id, type, value: p.value });
        sendValue (p);
    }

    function setAsPartOfGesture (p, scaled)
    {
        const normalised = convertTo0to1 (p.range, scaled);

        if (! approximatelyEqual (normalisedValue (p), normalised))
            setNormalised (p, normalised, "setValue");
    }

    function setAsCompleteGesture (p, scaled)
    {
        const normalised = convertTo0to1 (p.range, scaled);

        if (approximatelyEqual (normalisedValue (p), normalised))
            return;

        record (plugin.hostLog, { parameterId: p.id, type: "beginGesture" });
        setNormalised (p, normalised, "setValue");
        record (plugin.hostLog, { parameterId: p.id, type: "endGesture" });
    }

    function handleEvent (p, event)
    {
        const type = event.eventType;

        if (type === "requestInitialUpdate")
        {
            sendProperties (p);
            sendValue (p);
        }
        else if (p.kind === "slider" && type === "valueChanged" && typeof event.value === "number")
        {
            const newValue = f32 (event.value);
            const previous = p.relayValue;
            p.relayValue = newValue;

            if (! approximatelyEqual (previous, newValue))
                setAsPartOfGesture (p, newValue);
        }
        else if (p.kind === "slider" && type === "sliderDragStarted")
        {
            record (plugin.hostLog, { parameterId: p.id, type: "beginGesture" });
        }
        else if (p.kind === "slider" && type === "sliderDragEnded")
        {
            record (plugin.hostLog, { parameterId: p.id, type: "endGesture" });
        }
        else if (p.kind === "toggle" && type === "valueChanged" && typeof event.value === "boolean")
        {
            setAsCompleteGesture (p, event.value ? 1 : 0);
        }
        else if (p.kind === "comboBox" && type === "valueChanged" && typeof event.value === "number")
        {
            setAsCompleteGesture (p, convertFrom0to1 (p.range, event.value));
        }
        else
        {
            plugin.rejected = (plugin.rejected || 0) + 1;
        }
    }

    function processPending()
    {
        while (plugin.answering && plugin.pending.length > 0)
        {
            const { p, event } = plugin.pending.shift();
            handleEvent (p, event);
        }
    }

    function receive (message)
    {
        const { eventId, payload } = JSON.parse (message);
        const p = parameterForChannel (eventId);

        record (plugin.events, { direction: "toPlugin", parameterId: p ? p.id : null, channel: eventId, event: payload });

        if (p === null)
        {
            plugin.rejected = (plugin.rejected || 0) + 1;
            return;
        }

        plugin.pending.push ({ p, event: payload });
        plugin.inFlight++;

        setTimeout (() =>
        {
            plugin.inFlight--;
            processPending();
        }, 0);
    }

    // Host automation (or a restored state): the value in the parameter's own
    // units, a choice by its index, a switch as true or false.
    plugin.automate = (id, value) =>
    {
        const p = parameters[id];
        setNormalised (p, convertTo0to1 (p.range, typeof value === "boolean" ? (value ? 1 : 0) : value), "automation");
    };

    plugin.value = (id) => parameters[id].kind === "toggle" ? parameters[id].value >= 0.5 : parameters[id].value;

    plugin.resume = () =>
    {
        plugin.answering = true;
        processPending();
    };

    plugin.isQuiet = () => plugin.inFlight === 0 && (plugin.pending.length === 0 || ! plugin.answering);

    window.kryofalPlugin = plugin;

    // What the framework's injected script provides before any script of the page runs.
    window.__JUCE__ = {
        postMessage: receive,
        initialisationData: {
            __juce__platform: [ "linux" ],
            __juce__functions: [],
            __juce__registeredGlobalEventIds: [],
            __juce__sliders: sliderNames,
            __juce__toggles: toggleNames,
            __juce__comboBoxes: comboBoxNames
        }
    };

    const listeners = new Map();
    let nextListenerId = 0;

    window.__JUCE__.backend = {
        addEventListener (eventId, fn)
        {
            if (! listeners.has (eventId))
                listeners.set (eventId, new Map());

            const id = nextListenerId++;
            listeners.get (eventId).set (id, fn);
            return [ eventId, id ];
        },

        removeEventListener ([ eventId, id ])
        {
            if (listeners.has (eventId))
                listeners.get (eventId).delete (id);
        },

        emitEvent (eventId, object)
        {
            window.__JUCE__.postMessage (JSON.stringify ({ eventId, payload: object }));
        },

        emitByBackend (eventId, object)
        {
            if (listeners.has (eventId))
                for (const fn of listeners.get (eventId).values())
                    fn (JSON.parse (object));
        }
    };
}
