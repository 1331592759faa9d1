// The browser build in headless Chromium, on a phone's screen: what draws,
// what a touch does, a whole scripted match, and the name kept across a
// reload. RINGOUT_WEB_PAGE is the built page's folder (build-web/page).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { launch, phone, serve } from "./chromium.mjs";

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
async function open(query = "", { timer } = {}) {
  const page = await browser.newPage();
  page.errors = [];
  page.on("console", (m) => { if (m.type() === "error") page.errors.push(m.text()); });
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.emulate(phone);
  if (timer) {
    // A shorter match: the first arena's clock, changed before the game reads it.
    await page.evaluateOnNewDocument((seconds) => {
      let module;
      Object.defineProperty(window, "Module", {
        configurable: true,
        get: () => module,
        set(m) {
          module = m;
          m.onRuntimeInitialized = () => {
            const file = "/scenes/arena0.json";
            const arena = JSON.parse(m.FS.readFile(file, { encoding: "utf8" }));
            for (const node of arena.nodes)
              for (const c of node.components || []) if (c.type === "gameManager") c.timer = seconds;
            m.FS.writeFile(file, JSON.stringify(arena));
          };
        },
      });
    }, timer);
  }
  await page.goto(site.origin + query);
  await page.waitForFunction(() => window.ringout && window.ringout.firstFrameMs, { timeout: 30000 });
  return page;
}

async function close(page) {
  const errors = page.errors;
  await page.close();
  assert.deepEqual(errors, [], "console errors");
}

function trace(page) {
  return page.evaluate(() => {
    const FS = window.Module.FS;
    return FS.analyzePath("/tmp/trace.jsonl").exists ? FS.readFile("/tmp/trace.jsonl", { encoding: "utf8" }) : "";
  }).then((text) => text.split("\n").filter(Boolean).map((line) => JSON.parse(line)));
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
  await session.send("Input.dispatchTouchEvent", {
    type,
    touchPoints: points.map(([x, y, id]) => ({ x: x * phone.viewport.width, y: y * phone.viewport.height, id })),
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
      floor: { x: 0.15, y: 0.4, w: 0.7, h: 0.05 },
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
