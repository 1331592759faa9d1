// One simulation on every target: a scripted match played by the native
// simulator and by the page in headless Chromium gives the same trace, line
// for line, byte for byte. RINGOUT_WEB_PAGE is the built page's folder,
// RINGOUT_NATIVE the desktop binary.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, phone, serve, shortenMatch, shortenScene } from "./chromium.mjs";

const pageDir = process.env.RINGOUT_WEB_PAGE;
const native = process.env.RINGOUT_NATIVE;
const scenes = fileURLToPath(new URL("../../scenes", import.meta.url));
// Shortened matches keep the run short; the clock is the only change.
const timer = 30;
const script = [
  "0 searchMatch", "7 startGame", "8 touch 0 1", "12 touch 1 0.2", "17 touch -0.6 -0.8", "23 release",
  "26 touch 0.3 0.9", "33 touch -1 0",
].join("\n");

let site, browser, work;

before(async () => {
  assert.ok(pageDir, "RINGOUT_WEB_PAGE names the built page's folder");
  assert.ok(native, "RINGOUT_NATIVE names the desktop binary");
  work = mkdtempSync(join(tmpdir(), "ringout-identity-"));
  site = await serve(pageDir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});


function nativeTrace(arena, seed) {
  const dir = join(work, `scenes-${arena}`);
  cpSync(scenes, dir, { recursive: true });
  const file = join(dir, `arena${arena}.json`);
  writeFileSync(file, JSON.stringify(shortenScene(JSON.parse(readFileSync(file, "utf8")), timer)));
  writeFileSync(join(work, "script.txt"), script + "\n");
  const trace = join(work, `native-${arena}.jsonl`);
  execFileSync(native, ["sim", "--arena", String(arena), "--seed", String(seed), "--script",
    join(work, "script.txt"), "--trace", trace, "--settings", join(work, `settings-${arena}.json`)], { env: { ...process.env, RINGOUT_SCENES: dir }, stdio: "ignore" });
  return readFileSync(trace, "utf8").split("\n").filter(Boolean);
}

async function pageTrace(arena, seed, lines) {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(e.message));
  // One pixel a point and the low quality draw faster; what is drawn is no part of the trace.
  await page.emulate({ ...phone, viewport: { ...phone.viewport, deviceScaleFactor: 1 } });
  await shortenMatch(page, arena, timer);
  // Normal, as the simulator plays by default; a new player's Auto would start at Easy.
  await page.goto(`${site.origin}?arena=${arena}&seed=${seed}&difficulty=normal&quality=low&trace=1&script=${encodeURIComponent(script)}`);
  const end = Date.now() + 600000;
  let text = "";
  for (;;) {
    text = await page.evaluate(() => {
      const FS = window.Module?.FS;
      return FS && FS.analyzePath("/tmp/trace.jsonl").exists ? FS.readFile("/tmp/trace.jsonl", { encoding: "utf8" }) : "";
    });
    if (text.split("\n").length > lines) break;
    assert.ok(Date.now() < end, `the page wrote ${text.split("\n").length - 1} of ${lines} lines in time`);
    await new Promise((done) => setTimeout(done, 500));
  }
  // The match's replay, once the page has kept it.
  let replay = null;
  while (!replay) {
    // The browser keeps the earlier tests' replays too: this arena's, the newest.
    replay = await page.evaluate((arena) => {
      const FS = window.Module.FS;
      if (!FS.analyzePath("/settings/replays").exists) return null;
      const names = FS.readdir("/settings/replays").filter((n) => n.endsWith(`-arena${arena}.ringout-replay`)).sort();
      return names.length ? Array.from(FS.readFile("/settings/replays/" + names[names.length - 1])) : null;
    }, arena);
    assert.ok(replay || Date.now() < end, "the page kept no replay");
    if (!replay) await new Promise((done) => setTimeout(done, 500));
  }
  await page.close();
  assert.deepEqual(errors, [], "console errors");
  return { lines: text.split("\n").slice(0, lines), replay: Buffer.from(replay) };
}

// The window's header says fps 0 (its steps follow the display); the rest is the same.
const header = (line) => {
  const h = JSON.parse(line);
  delete h.fps;
  return h;
};

describe("the same match on the desktop and in the page", () => {
  for (const arena of [0, 1, 3]) {
    test(`arena ${arena}`, { timeout: 900000 }, async () => {
      const seed = arena + 1;
      const expected = nativeTrace(arena, seed);
      const { lines: got, replay } = await pageTrace(arena, seed, expected.length);
      assert.deepEqual(header(got[0]), header(expected[0]));
      const first = expected.findIndex((line, i) => i > 0 && line !== got[i]);
      if (first >= 0) {
        const a = expected[first], b = got[first] ?? "";
        let at = 0;
        while (at < a.length && a[at] === b[at]) at++;
        const from = Math.max(0, at - 120);
        assert.fail(`line ${first + 1} of ${expected.length} differs at character ${at}:\n` +
          ` desktop ...${a.slice(from, at + 80)}\n page    ...${b.slice(from, at + 80)}`);
      }
      // The page's replay, played by the desktop's simulator: verified, and the page's trace again.
      const file = join(work, `page-${arena}.ringout-replay`), replayed = join(work, `replayed-${arena}.jsonl`);
      writeFileSync(file, replay);
      execFileSync(native, ["replay", file, "--verify", "--trace", replayed],
        { env: { ...process.env, RINGOUT_SCENES: join(work, `scenes-${arena}`) }, stdio: "pipe" });
      const again = readFileSync(replayed, "utf8").split("\n").filter(Boolean);
      assert.ok(again.length > 1000, "the replay played the match");
      const departs = again.findIndex((line, i) => line !== got[i]);
      assert.equal(departs, -1, `the replayed trace departs from the page's at line ${departs + 1}`);
    });
  }
});
