// Watching a match again in the page: a short scripted match to the results,
// "Watch replay", pause and a seek on the scrubber, Back; "Share" hands over
// a file the desktop's `ringout replay --verify` accepts, and the same file
// opened from the settings plays again. RINGOUT_WEB_PAGE is the built page's
// folder, RINGOUT_NATIVE the desktop binary.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { drawn, launch, phone, phoneWide, serve, shortenMatch, shortenScene } from "./chromium.mjs";

const pageDir = process.env.RINGOUT_WEB_PAGE;
const native = process.env.RINGOUT_NATIVE;
const scenes = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "scenes");
const timer = 3;

let site, browser, work;

before(async () => {
  assert.ok(pageDir, "RINGOUT_WEB_PAGE names the built page's folder");
  assert.ok(native, "RINGOUT_NATIVE names the desktop binary");
  work = mkdtempSync(join(tmpdir(), "ringout-watch-"));
  // The desktop's scenes as the page plays them: arena 0's match shortened.
  cpSync(scenes, join(work, "scenes"), { recursive: true });
  const file = join(work, "scenes", "arena0.json");
  writeFileSync(file, JSON.stringify(shortenScene(JSON.parse(readFileSync(file, "utf8")), timer)));
  site = await serve(pageDir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// `sheet`: the browser has a share sheet that takes files (caught here like a
// download); otherwise it has none and the page downloads the file.
async function open(query, device, sheet = false) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.errors = [];
  page.on("console", (m) => { if (m.type() === "error") page.errors.push(m.text()); });
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.emulate(device);
  await shortenMatch(page, 0, timer);
  // A download is caught here: its name and bytes.
  await page.evaluateOnNewDocument((sheet) => {
    window.downloads = [];
    const share = sheet ? async (data) => {
      const f = data.files[0];
      window.downloads.push({ name: f.name, bytes: Array.from(new Uint8Array(await f.arrayBuffer())), shared: true });
    } : undefined;
    for (const [key, value] of [["share", share], ["canShare", sheet ? (d) => Boolean(d.files) : undefined]])
      Object.defineProperty(Navigator.prototype, key, { configurable: true, value });
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function () {
      if (!this.download) return click.call(this);
      const name = this.download;
      fetch(this.href).then((r) => r.arrayBuffer()).then((bytes) =>
        window.downloads.push({ name, bytes: Array.from(new Uint8Array(bytes)), shared: false }));
    };
  }, sheet);
  await page.goto(site.origin + query);
  await page.waitForFunction(() => window.ringout && window.ringout.firstFrameMs, { timeout: 30000 });
  page.context = context;
  return page;
}

// The controls drawn in the last frame, CSS pixels.
const drawnControls = async (page) => (await drawn(page)).texts;

async function waitFor(page, what, check, timeout = 120000) {
  const end = Date.now() + timeout;
  for (;;) {
    const texts = await drawnControls(page);
    const found = check(texts);
    if (found) return found;
    if (Date.now() > end) assert.fail(`${what}: not within ${timeout / 1000} s: ${JSON.stringify(texts.filter((t) => /^(Watch|Replay)/.test(t.node)))}`);
    await new Promise((done) => setTimeout(done, 250));
  }
}

const named = (texts, node) => texts.find((t) => t.node === node);

async function tapAt(page, x, y) {
  const session = page.session || (page.session = await page.createCDPSession());
  await session.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y, id: 0 }] });
  await session.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}
const tapBox = (page, b) => tapAt(page, b.x + b.w / 2, b.y + b.h / 2);

function thumbWide(b, what) {
  assert.ok(b.w >= 44 && b.h >= 44, `${what} is ${b.w.toFixed(1)}x${b.h.toFixed(1)} CSS px`);
}

async function close(page) {
  const errors = page.errors;
  await page.context.close();
  assert.deepEqual(errors, [], "console errors");
}

const script = encodeURIComponent(["0 searchMatch", "7 startGame", "7.5 touch 0.5 1", "8.5 touch -1 0"].join("\n"));

describe("watching a match again in the page", () => {
  for (const [device, name, sheet] of [[phone, "upright", true], [phoneWide, "on its side", false]]) {
    test(`results, Watch replay, pause, seek, Back and Share, ${name}`, { timeout: 600000 }, async () => {
      const page = await open("?seed=4&difficulty=normal&script=" + script, device, sheet);
      const results = await waitFor(page, "the results' Watch replay", (t) => named(t, "WatchReplay") && t);
      const watch = named(results, "WatchReplay"), share = named(results, "ShareReplay");
      assert.ok(share, "the page offers Share");
      thumbWide(watch, "Watch replay");
      thumbWide(share, "Share");

      // Share: the file downloads under the arena's and the seed's name, and the desktop verifies it.
      await tapBox(page, share);
      const download = await page.waitForFunction(() => window.downloads[0], { timeout: 10000 })
        .then((h) => h.jsonValue());
      assert.equal(download.name, "ringout-0-4.ringout-replay");
      assert.equal(download.shared, sheet, sheet ? "not handed to the share sheet" : "not downloaded");
      const file = join(work, `${name}.ringout-replay`);
      writeFileSync(file, Buffer.from(download.bytes));
      const verified = execFileSync(native, ["replay", file, "--verify"],
        { env: { ...process.env, RINGOUT_SCENES: join(work, "scenes") }, encoding: "utf8" });
      assert.match(verified, /verify: the match plays as recorded/);

      await tapBox(page, watch);
      const bar = await waitFor(page, "the replay's controls", (t) => named(t, "WatchPause") && t);
      for (const node of ["WatchPause", "WatchSpeed", "WatchScrubber", "WatchShare", "WatchBack"])
        thumbWide(named(bar, node), node);
      const { width, height } = page.viewport();
      for (const t of bar.filter((t) => t.node.startsWith("Watch")))
        assert.ok(t.x >= 0 && t.y >= 0 && t.x + t.w <= width + 0.5 && t.y + t.h <= height + 0.5, `${t.node} is on screen`);

      // Paused, the position holds.
      await tapBox(page, named(bar, "WatchPause"));
      const paused = await waitFor(page, "paused", (t) => named(t, "WatchPause").text === "Play" && t);
      const at = named(paused, "WatchScrubber").frame;
      await new Promise((done) => setTimeout(done, 1000));
      assert.equal(named(await drawnControls(page), "WatchScrubber").frame, at, "a paused replay moved on");

      // A tap at three quarters of the scrubber seeks there, paused still.
      const scrubber = named(paused, "WatchScrubber");
      await tapAt(page, scrubber.x + scrubber.w * 0.75, scrubber.y + scrubber.h / 2);
      const sought = await waitFor(page, "the seek", (t) => {
        const s = named(t, "WatchScrubber");
        return Math.abs(s.frame - 0.75 * s.frames) < 0.05 * s.frames && t;
      });
      // Back to the start, then resumed. The controls sit above the scoreboard once it shows.
      const now = named(sought, "WatchScrubber");
      await tapAt(page, now.x + 1, now.y + now.h / 2);
      await waitFor(page, "the seek back", (t) => named(t, "WatchScrubber").frame < 0.05 * named(t, "WatchScrubber").frames);
      await tapBox(page, named(await drawnControls(page), "WatchPause"));
      await waitFor(page, "playing on", (t) => named(t, "WatchScrubber").frame > 30 && t);

      // Share from the watch view hands over the same file.
      await tapBox(page, named(await drawnControls(page), "WatchShare"));
      await page.waitForFunction(() => window.downloads.length === 2, { timeout: 10000 });
      assert.ok(await page.evaluate(() => window.downloads[1].bytes.join() === window.downloads[0].bytes.join()));

      // Back: the results as they were, with Watch replay again.
      await tapBox(page, named(await drawnControls(page), "WatchBack"));
      await waitFor(page, "the results again", (t) => named(t, "WatchReplay") && !named(t, "WatchPause"));
      await close(page);
    });
  }

  test("a replay file opened from the settings plays; a damaged one says so", { timeout: 300000 }, async () => {
    const good = join(work, "upright.ringout-replay");
    const damaged = join(work, "damaged.ringout-replay");
    const bytes = readFileSync(good);
    bytes[bytes.length >> 1] ^= 0x40;
    writeFileSync(damaged, bytes);
    const page = await open("?seed=4", phone);
    for (const [file, check, what] of [
      [damaged, (t) => named(t, "ReplayProblem") && !named(t, "WatchPause"), "the damaged file's message"],
      [good, (t) => named(t, "WatchPause"), "the replay's controls"],
    ]) {
      const menu = await waitFor(page, "the settings' gear", (t) => t.find((x) => x.binding === "settings"));
      await tapBox(page, menu);
      const settings = await waitFor(page, "Open replay", (t) => named(t, "OpenReplay"));
      const [chooser] = await Promise.all([page.waitForFileChooser(), tapBox(page, settings)]);
      await chooser.accept([file]);
      const shown = await waitFor(page, what, (t) => check(t) && t);
      if (file === damaged) {
        assert.match(named(shown, "ReplayProblem").text, /^opened\.ringout-replay: it is damaged/);
        await tapAt(page, 10, 10); // the message goes with a tap
        await waitFor(page, "the message gone", (t) => !named(t, "ReplayProblem"));
        // Said on the console too, as the desktop says it on stderr.
        const said = page.errors.findIndex((e) => e.includes("/tmp/opened.ringout-replay: it is damaged"));
        assert.ok(said >= 0, "the console names the file and the problem");
        page.errors.splice(said, 1);
      }
    }
    await close(page);
  });
});
