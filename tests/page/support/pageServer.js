// Serves the page and its assets at the paths the plug-in's resource provider
// answers, from the source tree, and JUCE's script module from the build
// folder's copy (or, run outside CTest, from the JUCE tree).

import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repositoryRoot = path.resolve (path.dirname (fileURLToPath (import.meta.url)), "../../..");
const webDir = path.join (repositoryRoot, "web");

export function juceScriptModulePath()
{
    if (process.env.KRYOFAL_JUCE_SCRIPT_MODULE)
        return process.env.KRYOFAL_JUCE_SCRIPT_MODULE;

    const juceDir = process.env.KRYOFAL_JUCE_DIR;

    if (! juceDir)
        throw new Error ("KRYOFAL_JUCE_SCRIPT_MODULE or KRYOFAL_JUCE_DIR must name JUCE's script module (run.sh sets one)");

    return path.join (juceDir, "modules/juce_gui_extra/native/javascript/index.js");
}

function resourceTable()
{
    return new Map ([
        [ "/",                                 { file: path.join (webDir, "index.html"), mimeType: "text/html" } ],
        [ "/index.html",                       { file: path.join (webDir, "index.html"), mimeType: "text/html" } ],
        [ "/js/juce/index.js",                 { file: juceScriptModulePath(), mimeType: "text/javascript" } ],
        [ "/js/juce/check_native_interop.js",  { file: path.join (webDir, "js/juce/check_native_interop.js"), mimeType: "text/javascript" } ],
        [ "/assets/paper1.jpg",                { file: path.join (webDir, "assets/paper1.jpg"), mimeType: "image/jpeg" } ],
        [ "/assets/muscles.png",               { file: path.join (webDir, "assets/muscles.png"), mimeType: "image/png" } ]
    ]);
}

// Starts the server on a free port of 127.0.0.1. Every request path is kept,
// in order, in `requests`.
export async function startPageServer()
{
    const resources = resourceTable();
    const requests = [];

    const server = createServer (async (request, response) =>
    {
        requests.push (request.url);
        const resource = resources.get (request.url);

        try
        {
            if (resource === undefined)
                throw new Error ("unknown path");

            const body = await readFile (resource.file);
            response.writeHead (200, { "Content-Type": resource.mimeType, "Cache-Control": "no-store" });
            response.end (body);
        }
        catch
        {
            // An asset not made yet, or a path the plug-in does not serve.
            response.writeHead (404);
            response.end();
        }
    });

    await new Promise ((resolve) => server.listen (0, "127.0.0.1", resolve));

    return {
        url: `http://127.0.0.1:${server.address().port}/`,
        requests,
        close: () => new Promise ((resolve) => server.close (resolve))
    };
}
