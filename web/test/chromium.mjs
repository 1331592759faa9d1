// The built page served on 127.0.0.1 and Debian's Chromium to open it, shared
// by the browser test, the screenshots and the benchmark.
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { brotliCompressSync, constants, createGzip, gzipSync } from "node:zlib";
import puppeteer from "puppeteer-core";

// A phone in portrait: 390x844 points at three pixels a point.
export const phone = {
  viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  userAgent: "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36",
};

const types = {
  ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
  ".data": "application/octet-stream", ".png": "image/png", ".svg": "image/svg+xml",
  ".webmanifest": "application/manifest+json",
};
// The same phone turned on its side.
export const phoneWide = {
  ...phone,
  viewport: { ...phone.viewport, width: phone.viewport.height, height: phone.viewport.width, isLandscape: true },
};

// Serves the folder's files on a free port of 127.0.0.1; nothing outside it.
// The files are read at each request, so a test can change them under an
// open page. `encoding` is how a host sends them: "plain", "gzip" (with the
// compressed Content-Length, as most static hosts and CDNs do), "gzip-chunked"
// (no length), "br", or "auto" (whatever the browser accepts, from the
// build's .br and .gz files). Each file carries an ETag, so a browser
// revalidating it gets a 304. `bytes` counts the bodies sent.
export async function serve(folder, { encoding = "plain" } = {}) {
  const counted = { bytes: 0 };
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://page").pathname));
    const file = path === "/" ? "/index.html" : path;
    const type = types[extname(file)];
    let body, tag;
    try {
      if (!type || path.includes("..")) throw new Error("not a page file");
      body = readFileSync(join(folder, file));
      tag = `"${statSync(join(folder, file)).mtimeMs}-${body.length}"`;
    } catch {
      response.writeHead(404).end();
      return;
    }
    const accepts = String(request.headers["accept-encoding"] || "");
    let sent = encoding;
    if (sent === "auto") {
      sent = /\bbr\b/.test(accepts) ? "br" : /\bgzip\b/.test(accepts) ? "gzip" : "plain";
      if (!existsSync(join(folder, file + (sent === "br" ? ".br" : ".gz")))) sent = "plain";
    }
    const headers = { "Content-Type": type, "Cache-Control": "no-cache", "Vary": "Accept-Encoding", "ETag": tag };
    if (request.headers["if-none-match"] === tag) {
      response.writeHead(304, headers).end();
      return;
    }
    response.on("finish", () => { counted.bytes += response.bodyBytes || 0; });
    if (sent === "gzip-chunked") {
      response.writeHead(200, { ...headers, "Content-Encoding": "gzip" });
      const gzip = createGzip();
      gzip.on("data", (chunk) => { response.bodyBytes = (response.bodyBytes || 0) + chunk.length; });
      gzip.pipe(response);
      // In pieces, as a server compressing on the fly sends them.
      for (let at = 0; at < body.length; at += 65536) gzip.write(body.subarray(at, at + 65536));
      gzip.end();
      return;
    }
    const built = join(folder, file + (sent === "br" ? ".br" : ".gz"));
    if (encoding === "auto" && sent !== "plain") body = readFileSync(built);
    else if (sent === "gzip") body = gzipSync(body, { level: 9 });
    else if (sent === "br") body = brotliCompressSync(body, { params: { [constants.BROTLI_PARAM_QUALITY]: 9 } });
    if (sent !== "plain") headers["Content-Encoding"] = sent;
    response.bodyBytes = body.length;
    response.writeHead(200, { ...headers, "Content-Length": body.length });
    response.end(body);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    origin: `http://127.0.0.1:${server.address().port}/`,
    counted,
    // Gone at once, open connections too: the page is offline.
    close: () => new Promise((done) => {
      server.close(done);
      server.closeAllConnections();
    }),
  };
}

// Headless Chromium drawing WebGL 2 in software, with a profile of its own
// that lasts as long as the browser (so the page's storage survives reloads).
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), "ringout-chromium-"));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir: profile,
    args: ["--no-sandbox", "--use-gl=angle", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A shorter match in `page`: the arena's clock set to `seconds` in the page's
// file system, before the game reads it. Call it before the page opens.
export async function shortenMatch(page, arena, seconds) {
  await page.evaluateOnNewDocument((arena, seconds) => {
    let module;
    Object.defineProperty(window, "Module", {
      configurable: true,
      get: () => module,
      set(m) {
        module = m;
        m.onRuntimeInitialized = () => {
          const file = `/scenes/arena${arena}.json`;
          const scene = JSON.parse(m.FS.readFile(file, { encoding: "utf8" }));
          for (const node of scene.nodes)
            for (const c of node.components || []) if (c.type === "gameManager") c.timer = seconds;
          m.FS.writeFile(file, JSON.stringify(scene));
        };
      },
    });
  }, arena, seconds);
}

// Every control and text the game drew in its last frame, in CSS pixels
// (world labels under `world`).
export async function drawn(page) {
  const dump = await page.evaluate(() => {
    window.Module.ccall("ringoutWriteTexts", null, ["string"], ["/tmp/texts.json"]);
    return JSON.parse(window.Module.FS.readFile("/tmp/texts.json", { encoding: "utf8" }));
  });
  const css = dump.width / page.viewport().width;
  const scaled = (t) => ({ ...t, ...Object.fromEntries(["x", "y", "w", "h", "fontPx"].filter((k) => k in t)
    .map((k) => [k, t[k] / css])) });
  return { texts: dump.texts.map(scaled), world: dump.world.map(scaled) };
}

// A scene's match clock set to `seconds`.
export function shortenScene(scene, seconds) {
  for (const node of scene.nodes)
    for (const c of node.components || []) if (c.type === "gameManager") c.timer = seconds;
  return scene;
}

// A trace's records, each frame record filled in from the one before it by the README's rule:
// objects key by key, fighters by their `i`, afresh after a scene load. It uses nothing outside
// itself, so a page can run it too (`${readTrace}`).
export function readTrace(text) {
  const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
  const fill = (into, changes) => {
    for (const [key, value] of Object.entries(changes)) {
      if (key === "fighters" && Array.isArray(into[key]) && Array.isArray(value)) {
        for (const f of value) into[key][f.i] = fill(into[key][f.i] ?? {}, f);
      } else if (isObject(value) && isObject(into[key])) {
        fill(into[key], value);
      } else {
        into[key] = value;
      }
    }
    return into;
  };
  let last = null;
  return text.split("\n").filter(Boolean).map((line) => {
    const record = JSON.parse(line);
    if (record.type === "event" && record.name === "sceneLoad") last = null;
    if (record.type !== "frame") return record;
    last = fill(last ?? {}, record);
    return structuredClone(last);
  });
}
