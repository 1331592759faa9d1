// The browser build in headless Chromium, on a phone's screen: what draws,
// what a touch does, a whole scripted match, the name kept across a reload;
// loading from any kind of host, offline play and updates; both
// orientations with a notch, vibration, a tab coming back and Quit.
// RINGOUT_WEB_PAGE is the built page's folder (build-web/page).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { drawn, launch, phone, phoneWide, readTrace, serve, shortenMatch } from "./chromium.mjs";

const pageDir = process.env.RINGOUT_WEB_PAGE;
// Where the menu's and the game panel's buttons sit, as fractions of the screen.
const playButton = { x: 0.5, y: 0.647 };
const startClock = { x: 0.5, y: 0.054 };
const nameField = { x: 0.5, y: 0.526 };

let site, browser;

before(async () => {
  assert.ok(pageDir, "RINGOUT_WEB_PAGE names the built page's folder");
  site = await serve(pageDir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await site?.close();
});

// A phone-sized page on the game, failing on any console error or page error.
// `on` is the site (or a browser context's site) to open it from, `device`
// the phone, `insets` the safe area's insets in CSS pixels.
async function open(query = "", { timer, on, device = phone, insets } = {}) {
  const page = await (on?.context || browser).newPage();
  page.errors = [];
  page.on("console", (m) => { if (m.type() === "error") page.errors.push(m.text()); });
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.emulate(device);
  if (insets) {
    page.session = await page.createCDPSession();
    await page.session.send("Emulation.setSafeAreaInsetsOverride", { insets });
  }
  if (timer) await shortenMatch(page, 0, timer);
  await page.goto((on || site).origin + query);
  await page.waitForFunction(() => window.ringout && window.ringout.firstFrameMs, { timeout: 30000 });
  return page;
}


const control = (dump, binding) => {
  const found = dump.texts.find((t) => t.binding === binding);
  assert.ok(found, `${binding} is drawn: ${dump.texts.map((t) => t.binding).filter(Boolean).join(", ")}`);
  return found;
};

async function tapControl(page, dump, binding) {
  const b = control(dump, binding);
  const { width, height } = page.viewport();
  await tap(page, { x: (b.x + b.w / 2) / width, y: (b.y + b.h / 2) / height });
}

// A browser context of its own (no service worker or cache of another test)
// on a server of its own.
async function host(options, folder = pageDir) {
  const served = await serve(folder, options);
  served.context = await browser.createBrowserContext();
  // stop() takes the host away (the page is offline); close() ends both.
  served.stop = served.close;
  let stopped = false;
  served.close = async () => {
    await served.context.close();
    if (!stopped) await served.stop();
  };
  const stop = served.stop;
  served.stop = () => { stopped = true; return stop(); };
  return served;
}

// The game's own clock for a match: 0 searchMatch, then the game panel's tap;
// on a busy machine its 7.5 s of game time take a while.
const matchTimeout = 120000;
const toMatch = "?trace=1&seed=2&script=" + encodeURIComponent(["0 searchMatch", "7.5 startGame"].join("\n"));

async function close(page) {
  const errors = page.errors;
  await page.close();
  assert.deepEqual(errors, [], "console errors");
}

function trace(page) {
  return page.evaluate(() => {
    const FS = window.Module.FS;
    return FS.analyzePath("/tmp/trace.jsonl").exists ? FS.readFile("/tmp/trace.jsonl", { encoding: "utf8" }) : "";
  }).then(readTrace);
}

// The first traced frame from game time `since` on that passes `check`.
async function until(page, what, check, { since = -1, timeout = 30000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const frames = (await trace(page)).filter((e) => e.type === "frame" && e.t > since);
    const found = frames.find(check);
    if (found) return found;
    if (Date.now() > end) {
      const last = frames[frames.length - 1];
      assert.fail(`${what}: not within ${timeout / 1000} s (last frame at ${last?.t}: ${JSON.stringify(last?.panels)})`);
    }
    await new Promise((done) => setTimeout(done, 200));
  }
}

const heading = (frame) => ((frame.fighters[0].yaw % 360) + 360) % 360;

// Touches through the DevTools protocol, in CSS pixels; each finger has an id.
async function touch(page, type, points) {
  const session = page.session || (page.session = await page.createCDPSession());
  const { width, height } = page.viewport();
  await session.send("Input.dispatchTouchEvent", {
    type,
    touchPoints: points.map(([x, y, id]) => ({ x: x * width, y: y * height, id })),
  });
}

async function tap(page, at) {
  await touch(page, "touchStart", [[at.x, at.y, 0]]);
  await touch(page, "touchEnd", []);
}

// Colour counts of the page as shown, in regions given as fractions.
async function pixels(page, regions) {
  const shot = await page.screenshot({ encoding: "base64" });
  return page.evaluate(async (png, regions) => {
    const image = new Image();
    image.src = "data:image/png;base64," + png;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const out = {};
    for (const [name, r] of Object.entries(regions)) {
      const x = Math.round(r.x * image.width), y = Math.round(r.y * image.height);
      const w = Math.round(r.w * image.width), h = Math.round(r.h * image.height);
      const data = context.getImageData(x, y, w, h).data;
      const colours = new Set();
      let gold = 0, green = 0;
      for (let i = 0; i < data.length; i += 4) {
        const [red, g, b] = [data[i], data[i + 1], data[i + 2]];
        colours.add((red >> 4) << 8 | (g >> 4) << 4 | b >> 4);
        if (red > 220 && g > 160 && g < 230 && b < 90) gold++;
        if (g > red + 40 && g > b + 40) green++;
      }
      const count = data.length / 4;
      out[name] = { colours: colours.size, gold: gold / count, green: green / count, width: image.width };
    }
    return out;
  }, shot, regions);
}

describe("the browser build on a phone", () => {
  test("the menu draws the arena, the title and a gold Play button", async () => {
    const page = await open();
    await new Promise((done) => setTimeout(done, 500));
    const seen = await pixels(page, {
      screen: { x: 0, y: 0, w: 1, h: 1 },
      play: { x: playButton.x - 0.15, y: playButton.y - 0.02, w: 0.3, h: 0.04 },
      floor: { x: 0.15, y: 0.565, w: 0.7, h: 0.025 }, // between the name field and Play
    });
    assert.equal(seen.screen.width, phone.viewport.width * phone.viewport.deviceScaleFactor, "screenshot at the device's pixels");
    assert.ok(seen.screen.colours > 60, `a drawn scene has many colours, got ${seen.screen.colours}`);
    assert.ok(seen.play.gold > 0.6, `Play is gold: ${seen.play.gold}`);
    assert.ok(seen.floor.green > 0.6, `the arena's floor shows behind the menu: ${seen.floor.green}`);
    const canvas = await page.$eval("#canvas", (c) => [c.width, c.height, c.clientWidth, c.clientHeight]);
    assert.deepEqual(canvas, [780, 1688, 390, 844], "the canvas fills the screen at a pixel ratio capped at 2");
    await close(page);
  });

  test("a touch on Play starts matchmaking, and touches steer the human", async () => {
    const page = await open("?trace=1&seed=4");
    const menu = await until(page, "menu", (f) => f.panels.menu);
    assert.equal(menu.panels.matchMaking, false);
    await tap(page, playButton);
    const searching = await until(page, "matchmaking after a touch on Play", (f) => f.panels.matchMaking);
    const ready = await until(page, "the game panel", (f) => f.panels.game && !f.panels.matchMaking,
                              { since: searching.t, timeout: 40000 });
    assert.equal(ready.gameStarted, false);
    await tap(page, startClock);
    const started = await until(page, "the match after a touch on the clock", (f) => f.gameStarted,
                                { since: ready.t });

    // A finger held right of where it landed: the human turns to +x and runs there.
    await touch(page, "touchStart", [[0.5, 0.75, 1]]);
    await touch(page, "touchMove", [[0.7, 0.75, 1]]);
    // A second finger comes and goes meanwhile; the first keeps steering.
    await touch(page, "touchStart", [[0.7, 0.75, 1], [0.2, 0.3, 2]]);
    await touch(page, "touchMove", [[0.7, 0.75, 1], [0.2, 0.1, 2]]);
    // Listing only the first finger lifts the second (an end event lifts all).
    await touch(page, "touchMove", [[0.7, 0.75, 1]]);
    const right = await until(page, "the human facing the finger's direction (+x)",
                              (f) => Math.abs(heading(f) - 90) < 15, { since: started.t });
    await until(page, "the human running toward +x", (f) => f.fighters[0].pos[0] > right.fighters[0].pos[0] + 0.5,
                { since: right.t, timeout: 10000 });

    // The finger swings to the left.
    await touch(page, "touchMove", [[0.3, 0.75, 1]]);
    await until(page, "the human turned to -x", (f) => Math.abs(heading(f) - 270) < 15, { since: right.t });
    await touch(page, "touchEnd", []);
    await close(page);
  });

  test("a scripted match reaches the results panel", async () => {
    const script = ["0 searchMatch", "7.5 startGame", "8 touch 0 1"].join("\n");
    const page = await open("?trace=1&seed=2&script=" + encodeURIComponent(script), { timer: 3 });
    const shown = await until(page, "the results panel", (f) => f.panels.gameOver && f.results.length === 7,
                              { timeout: 90000 });
    assert.equal(shown.results[0].rank, "1.");
    const events = (await trace(page)).filter((e) => e.type === "event").map((e) => e.name);
    for (const name of ["gameOver", "resultsShown"]) assert.ok(events.includes(name), name);
    await close(page);
  });

  test("a saved name is shown again after a reload", async () => {
    const name = "Zoë " + Date.now() % 1000;
    const script = ["0.2 saveUserName " + name].join("\n");
    const first = await open("?trace=1&script=" + encodeURIComponent(script));
    await until(first, "the name field", (f) => f.labels.nameField.text === name);
    // Saved to the browser's storage once its sync has finished.
    await first.waitForFunction(() => window.Module.storageReady && !window.Module.settingsSyncing);
    await close(first);

    const second = await open("?trace=1");
    const frame = await until(second, "the menu", (f) => f.panels.menu);
    assert.equal(frame.labels.nameField.text, name);
    const player = frame.fighters[0];
    assert.equal(player.name, name, "the human's floating label");
    await close(second);
  });

  test("a tap on the name field brings up the keyboard; keys and a phone keyboard's input type once each", async () => {
    const page = await open("?trace=1");
    const before = (await until(page, "the menu", (f) => f.panels.menu)).labels.nameField.text;
    await tap(page, nameField);
    await page.waitForFunction(() => document.activeElement.id === "keyboard", { timeout: 5000 });
    // A desktop keyboard: key events.
    await page.keyboard.type("Ab");
    await page.keyboard.press("Backspace");
    // A phone's keyboard: input events behind placeholder keys (229).
    await page.evaluate(() => {
      const box = document.getElementById("keyboard");
      const send = (input) => {
        box.dispatchEvent(new KeyboardEvent("keydown", { keyCode: 229, bubbles: true }));
        box.dispatchEvent(new InputEvent("input", { bubbles: true, ...input }));
      };
      send({ inputType: "insertText", data: "ë" });
      send({ inputType: "deleteContentBackward" });
      send({ inputType: "insertText", data: "zÿ" });
    });
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.activeElement.id === "canvas", { timeout: 5000 });
    await page.waitForFunction(() => !window.Module.settingsSyncing);
    const writes = (await trace(page)).filter((e) => e.name === "settingsWrite");
    assert.equal(writes.length, 1, "saved once");
    // Editing may start from the saved name or from an empty field.
    const saved = writes[0].value;
    assert.equal(saved.startsWith(before) ? saved.slice(before.length) : saved, "Azÿ");
    const frame = await until(page, "the saved name shown", (f) => f.frame > writes[0].frame);
    assert.equal(frame.labels.nameField.text, saved);
    await close(page);
  });

  test("a hidden tab stops the game; shown again, it plays on", async () => {
    const page = await open("?trace=1");
    const frames = async () => (await trace(page)).filter((e) => e.type === "frame").length;
    await until(page, "the menu", (f) => f.panels.menu);
    const other = await browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.visibilityState === "hidden");
    const hidden = await frames();
    await new Promise((done) => setTimeout(done, 1000));
    assert.ok((await frames()) <= hidden + 1, "no frames while hidden");
    await other.close();
    await page.bringToFront();
    await page.waitForFunction(() => document.visibilityState === "visible");
    const shown = await frames();
    await new Promise((done) => setTimeout(done, 1000));
    assert.ok((await frames()) > shown + 5, "frames again once shown (not left paused)");
    await close(page);
  });

  test("a page that cannot start says why", async () => {
    const noWebgl2 = () => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === "webgl2" ? null : getContext.call(this, kind, ...rest);
      };
    };
    const cases = [
      { name: "no WebGL 2", query: "", before: noWebgl2, message: /needs WebGL 2/, errors: [] },
      { name: "arena out of range", query: "?arena=9", message: /cannot start with the options/,
        errors: [/--arena runs from 0 to 3/] },
      { name: "seed not a number", query: "?seed=abc", message: /cannot start with the options/,
        errors: [/--seed expects a number/] },
      { name: "bad script line", query: "?script=" + encodeURIComponent("0 searchMatch\n1 fly"),
        message: /cannot start with the options/, errors: [/line 2/] },
    ];
    for (const c of cases) {
      const page = await browser.newPage();
      const errors = [];
      page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
      page.on("pageerror", (e) => errors.push(e.message));
      await page.emulate(phone);
      if (c.before) await page.evaluateOnNewDocument(c.before);
      await page.goto(site.origin + c.query);
      await page.waitForFunction(() => !document.getElementById("message").hidden, { timeout: 30000 })
        .catch(() => assert.fail(c.name + ": no message"));
      const text = await page.$eval("#message-text", (e) => e.textContent);
      assert.match(text, c.message, c.name);
      const joined = errors.join("\n");
      for (const expected of c.errors) assert.match(joined, expected, c.name);
      if (!c.errors.length) assert.equal(joined, "", c.name);
      await page.close();
    }
  });

  test("a broken saved file is reported once, the game starts with the default name", async () => {
    const first = await open();
    await first.evaluate(() => new Promise((done, fail) => {
      window.Module.FS.writeFile("/settings/settings.json", "{\"userName\": 12");
      window.Module.FS.syncfs(false, (err) => (err ? fail(err) : done()));
    }));
    await close(first);

    const second = await open("?trace=1");
    const frame = await until(second, "the menu", (f) => f.panels.menu);
    assert.equal(frame.labels.nameField.text, "Player");
    assert.equal(second.errors.length, 1, second.errors.join("\n"));
    assert.match(second.errors[0], /settings file \/settings\/settings\.json is not a settings file/);
    await second.waitForFunction(() => !window.Module.settingsSyncing);
    second.errors.length = 0;
    await close(second);

    // Moved aside, so the next start is quiet.
    const third = await open("?trace=1");
    await until(third, "the menu", (f) => f.panels.menu);
    await close(third);
  });
});

// Another tab in front, then this one again.
async function hideAndShow(page) {
  const other = await page.browserContext().newPage();
  await other.bringToFront();
  await page.waitForFunction(() => document.visibilityState === "hidden");
  await other.close();
  await page.bringToFront();
  await page.waitForFunction(() => document.visibilityState === "visible");
}

describe("the page on any host, and offline", () => {
  test("plain, gzipping (with and without a length) and brotli hosts each load the page, with a moving bar, into a match", async () => {
    for (const encoding of ["plain", "gzip", "gzip-chunked", "br"]) {
      const served = await host({ encoding });
      const page = await served.context.newPage();
      page.errors = [];
      page.on("console", (m) => { if (m.type() === "error") page.errors.push(m.text()); });
      page.on("pageerror", (e) => page.errors.push(e.message));
      await page.emulate(phone);
      // Every width the loading bar takes.
      await page.evaluateOnNewDocument(() => {
        window.barWidths = [];
        new MutationObserver(() => {
          const bar = document.getElementById("progress");
          if (bar) window.barWidths.push(parseFloat(bar.style.width) || 0);
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ["style"] });
      });
      await page.goto(served.origin + toMatch);
      await page.waitForFunction(() => window.ringout && window.ringout.firstFrameMs, { timeout: 60000 })
        .catch(() => assert.fail(`${encoding}: no first frame: ${page.errors.join("\n")}`));
      const widths = await page.evaluate(() => window.barWidths);
      assert.ok(widths.some((w) => w > 0 && w < 100), `${encoding}: the bar moves (${widths.slice(0, 8)})`);
      assert.equal(widths[widths.length - 1], 100, `${encoding}: the bar fills`);
      assert.ok(widths.every((w, i) => i === 0 || w >= widths[i - 1]), `${encoding}: the bar never goes back`);
      await until(page, `${encoding}: the match`, (f) => f.gameStarted, { timeout: matchTimeout });
      await close(page);
      await served.close();
    }
  });

  test("after one visit the page starts and plays a match with the host gone", async () => {
    const served = await host({ encoding: "br" });
    const first = await open("", { on: served });
    await first.waitForFunction(() => navigator.serviceWorker.controller, { timeout: 30000 });
    const cached = await first.evaluate(async () => {
      const names = await caches.keys();
      const cache = await caches.open(names[0]);
      return { names, files: (await cache.keys()).map((r) => new URL(r.url).pathname).sort() };
    });
    assert.equal(cached.names.length, 1);
    assert.deepEqual(cached.files, ["/", "/icon-192.png", "/icon-512.png", "/icon.svg", "/manifest.webmanifest",
                                    "/ringout.data", "/ringout.js", "/ringout.wasm"], "only the page's own files");
    await close(first);

    await served.stop();
    const again = await open(toMatch, { on: served });
    await until(again, "a match, offline", (f) => f.gameStarted, { timeout: matchTimeout });
    await close(again);
    await served.close();
  });

  test("a new build replaces the cache; the open page plays on and offers it on the menu", async () => {
    const folder = mkdtempSync(join(tmpdir(), "ringout-page-"));
    cpSync(pageDir, folder, { recursive: true });
    const served = await host({ encoding: "plain" }, folder);
    const page = await open("?trace=1", { on: served });
    await page.waitForFunction(() => navigator.serviceWorker.controller, { timeout: 30000 });
    const old = await page.evaluate(() => window.ringout.version);
    await until(page, "the menu", (f) => f.panels.menu);
    assert.equal(await page.$eval("#update", (b) => b.hidden), true, "nothing to offer yet");

    // A new build: its files carry another version.
    const next = "0123456789abcdef";
    for (const file of ["sw.js", "index.html"]) {
      const path = join(folder, file);
      writeFileSync(path, readFileSync(path, "utf8").replaceAll(old, next));
    }
    await hideAndShow(page);
    await page.waitForFunction(() => !document.getElementById("update").hidden, { timeout: 30000 });
    const frame = (await trace(page)).filter((e) => e.type === "frame").pop().frame;
    await until(page, "the old page playing on", (f) => f.frame > frame + 10);
    assert.equal(await page.evaluate(() => window.ringout.version), old);
    const box = await page.$eval("#update", (b) => { const r = b.getBoundingClientRect(); return [r.width, r.height]; });
    assert.ok(Math.min(...box) >= 44, `the offer is a thumb wide: ${box}`);

    await Promise.all([page.waitForNavigation(), page.click("#update")]);
    await page.waitForFunction(() => window.ringout && window.ringout.firstFrameMs, { timeout: 30000 });
    assert.equal(await page.evaluate(() => window.ringout.version), next);
    assert.deepEqual(await page.evaluate(() => caches.keys()), ["ringout-" + next], "the old cache is gone");
    await close(page);
    await served.close();
    rmSync(folder, { recursive: true, force: true });
  });
});

describe("a phone either way up", () => {
  // A notch at the top of an upright phone, a home bar below; on its side,
  // the notch at the left and the bar below.
  const devices = [
    { name: "upright", device: phone, insets: { top: 47, bottom: 34, left: 0, right: 0 } },
    { name: "on its side", device: phoneWide, insets: { top: 0, bottom: 21, left: 47, right: 47 } },
  ];
  const inside = (t, insets, { width, height }, what) =>
    assert.ok(t.x >= insets.left - 0.5 && t.y >= insets.top - 0.5 && t.x + t.w <= width - insets.right + 0.5 &&
              t.y + t.h <= height - insets.bottom + 0.5, `${what}: ${t.node} in the safe area: ${JSON.stringify(t)}`);
  const controlsFit = (dump, insets, viewport, what) => {
    const controls = dump.texts.filter((t) => t.binding);
    assert.ok(controls.length > 0, what);
    for (const t of controls) {
      assert.ok(Math.min(t.w, t.h) >= 44, `${what}: ${t.node} is at least 44 CSS px: ${JSON.stringify(t)}`);
      inside(t, insets, viewport, what);
    }
  };

  for (const { name, device, insets } of devices) {
    test(`${name}: the game fills the screen; every control is a thumb wide and clear of the notch; names stay readable`, async () => {
      const page = await open("?trace=1&seed=2", { device, insets });
      const viewport = page.viewport();
      const canvas = await page.$eval("#canvas", (c) => [c.clientWidth, c.clientHeight]);
      assert.deepEqual(canvas, [viewport.width, viewport.height], "the canvas fills the screen");
      await until(page, "the menu", (f) => f.panels.menu);
      const menu = await drawn(page);
      controlsFit(menu, insets, viewport, "menu");
      for (const t of menu.texts.filter((t) => t.text && t.node === "Title")) inside(t, insets, viewport, "menu");

      await tapControl(page, menu, "settings");
      let settings;
      for (let i = 0; i < 50 && !(settings = await drawn(page)).texts.some((t) => t.binding === "window.Done"); ++i)
        await new Promise((done) => setTimeout(done, 100));
      controlsFit(settings, insets, viewport, "settings");
      await tapControl(page, settings, "window.Done");

      await tapControl(page, menu, "gameManager.searchMatch");
      const ready = await until(page, "the game panel", (f) => f.panels.game && !f.panels.matchMaking, { timeout: matchTimeout });
      await tap(page, { x: 0.5, y: 0.6 });
      await until(page, "the match", (f) => f.gameStarted, { since: ready.t, timeout: matchTimeout });
      const match = await drawn(page);
      controlsFit(match, insets, viewport, "match");
      assert.ok(match.world.length >= 5, "the names over the fighters");
      for (const label of match.world)
        assert.ok(label.fontPx >= 12, `${label.text} stands ${label.fontPx.toFixed(1)} CSS px tall`);

      await tapControl(page, match, "pause");
      await page.waitForFunction(() => window.ringout.screen.paused);
      const paused = await drawn(page);
      controlsFit(paused, insets, viewport, "pause menu");
      for (const binding of ["window.Resume", "window.Quit", "window.SoundDown", "window.SoundUp", "window.MusicDown",
                             "window.MusicUp", "window.VibrationSwitch"])
        control(paused, binding);
      await close(page);
    });
  }

  test("on its side, a touch where the side bars were steers", async () => {
    const page = await open(toMatch, { device: phoneWide });
    const started = await until(page, "the match", (f) => f.gameStarted, { timeout: matchTimeout });
    await touch(page, "touchStart", [[0.04, 0.6, 1]]);
    await touch(page, "touchMove", [[0.14, 0.6, 1]]);
    await until(page, "the human facing the finger's direction (+x)", (f) => Math.abs(heading(f) - 90) < 15,
                { since: started.t });
    await touch(page, "touchEnd", []);
    await close(page);
  });
});

describe("a phone's own habits", () => {
  test("the phone buzzes briefly on the human's hits and knock-outs, never on the bots' own", async () => {
    const page = await browser.newPage();
    await page.emulate(phone);
    await page.evaluateOnNewDocument(() => {
      window.buzzes = [];
      navigator.vibrate = (ms) => { window.buzzes.push(ms); return true; };
    });
    await page.goto(site.origin + "?trace=1&seed=3&autoplay=1");
    await page.waitForFunction(() => window.ringout && window.ringout.firstFrameMs, { timeout: 30000 });
    // The buzzes and the trace read at one moment, between two frames.
    const read = () => page.evaluate(() => {
      const FS = window.Module.FS;
      const text = FS.analyzePath("/tmp/trace.jsonl").exists ? FS.readFile("/tmp/trace.jsonl", { encoding: "utf8" }) : "";
      return { buzzes: [...window.buzzes], lines: text.split("\n").filter(Boolean).map((l) => JSON.parse(l)) };
    });
    const human = (e) => (e.name === "punch" && (e.victim === 0 || e.by === 0)) ||
                         (e.name === "knockout" && (e.victim === 0 || e.credited === 0)) ||
                         (e.name === "explode" && (e.i === 0 || (e.hit || []).includes(0)));
    const bots = (e) => (e.name === "punch" || e.name === "knockout" || e.name === "explode") && !human(e);
    let seen;
    for (const end = Date.now() + 120000; Date.now() < end; await new Promise((done) => setTimeout(done, 500))) {
      seen = await read();
      const events = seen.lines.filter((e) => e.type === "event");
      if (events.filter(human).length >= 3 && events.some(bots)) break;
    }
    const events = seen.lines.filter((e) => e.type === "event");
    assert.ok(events.some(bots), "the bots hit one another");
    const frames = new Set(events.filter(human).map((e) => e.frame));
    assert.ok(frames.size >= 1, "the human was in a fight");
    assert.equal(seen.buzzes.length, frames.size, "one buzz for each frame with the human's hits");
    for (const ms of seen.buzzes) assert.ok(ms >= 10 && ms <= 40, `a short buzz: ${ms} ms`);
    await page.close();
  });

  test("a tab that comes back to a match shows the pause menu; Resume plays on, Quit goes back to the menu", async () => {
    const page = await open(toMatch);
    await until(page, "the match", (f) => f.gameStarted, { timeout: matchTimeout });
    await hideAndShow(page);
    await page.waitForFunction(() => window.ringout.screen.paused, { timeout: 5000 });
    const paused = await drawn(page);
    const last = (await trace(page)).filter((e) => e.type === "frame").pop();
    await tapControl(page, paused, "window.Resume");
    await until(page, "the match going on", (f) => f.frame > last.frame + 5);

    await tapControl(page, await drawn(page), "pause");
    await page.waitForFunction(() => window.ringout.screen.paused);
    await tapControl(page, await drawn(page), "window.Quit");
    await page.waitForFunction(() => window.ringout.screen.menu && !window.ringout.screen.paused, { timeout: 10000 });
    assert.equal(await page.evaluate(() => window.ringout.ended), null, "the game runs on");
    assert.equal(await page.$eval("#message", (m) => m.hidden), true, "no end page");
    await close(page);
  });

  test("the pause button shows only in a match; the menu has its gear instead", async () => {
    const page = await open(toMatch);
    const bindings = async () => (await drawn(page)).texts.map((t) => t.binding);
    await until(page, "matchmaking", (f) => f.panels.matchMaking);
    assert.ok(!(await bindings()).includes("pause"), "no pause button in matchmaking");
    assert.ok(!(await bindings()).includes("settings"), "nor the gear");
    await until(page, "the match", (f) => f.gameStarted, { timeout: matchTimeout });
    assert.ok((await bindings()).includes("pause"), "the pause button in the match");
    await close(page);

    const menu = await open("?trace=1");
    await until(menu, "the menu", (f) => f.panels.menu);
    const onMenu = (await drawn(menu)).texts.map((t) => t.binding);
    assert.ok(onMenu.includes("settings") && !onMenu.includes("pause"), onMenu.join(", "));
    await close(menu);
  });

  test("a touch on the name field focuses the text box within the touch's own handler", async () => {
    const page = await open("?trace=1");
    await until(page, "the menu", (f) => f.panels.menu);
    await page.evaluate(() => {
      window.focusedInTouch = [];
      addEventListener("touchend", () => window.focusedInTouch.push(document.activeElement.id));
    });
    await tapControl(page, await drawn(page), "gameManager.saveUserName");
    assert.deepEqual(await page.evaluate(() => window.focusedInTouch), ["keyboard"]);
    await close(page);
  });
});
