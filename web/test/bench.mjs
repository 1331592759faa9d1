// The browser build's figures: download size, page load to the first menu
// frame, and frame times of a running match on a phone's screen.
//   node web/test/bench.mjs build-web/page [FRAMES] [PIXEL_RATIO]
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";
import { launch, phone, serve } from "./chromium.mjs";

const [folder, frames = "600", ratio] = process.argv.slice(2);
if (ratio) phone.viewport.deviceScaleFactor = Number(ratio);
if (!folder) {
  console.error("usage: node bench.mjs PAGE_FOLDER [FRAMES] [PIXEL_RATIO]");
  process.exit(2);
}
let total = 0;
for (const file of ["ringout.wasm", "ringout.data", "ringout.js", "index.html"]) {
  const bytes = readFileSync(join(folder, file));
  const gz = gzipSync(bytes, { level: 9 }).length;
  total += gz;
  console.log(`${file}: ${(bytes.length / 1e6).toFixed(2)} MB, gzipped ${(gz / 1e6).toFixed(2)} MB`);
}
console.log(`download, gzipped: ${(total / 1e6).toFixed(2)} MB`);

const site = await serve(folder);
const browser = await launch();
const firsts = [];
for (let i = 0; i < 5; ++i) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.emulate(phone);
  await page.goto(site.origin + "?seed=1");
  await page.waitForFunction(() => window.ringout.firstFrameMs, { timeout: 60000 });
  firsts.push(await page.evaluate(() => window.ringout.firstFrameMs));
  await context.close();
}
firsts.sort((a, b) => a - b);
console.log(`page load to first menu frame: median ${(firsts[2] / 1000).toFixed(3)} s ` +
            `(${firsts.map((ms) => (ms / 1000).toFixed(2)).join(", ")})`);

const page = await browser.newPage();
await page.emulate(phone);
// The time between displayed frames, as the player sees it.
await page.evaluateOnNewDocument(() => {
  window.frameTimes = [];
  const tick = (now) => {
    if (window.ringout && window.ringout.ended !== null) return;
    window.frameTimes.push(now);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
});
const printed = [];
page.on("console", (m) => printed.push(m.text()));
await page.goto(site.origin + `?seed=1&autoplay=1&bench=${frames}`);
await page.waitForFunction(() => window.ringout.ended !== null, { timeout: 600000, polling: 500 });
const size = await page.$eval("#canvas", (c) => `${c.width}x${c.height}`);
console.log(`running match, canvas ${size} pixels:`);
for (const line of printed) if (/^(frames|frame time)/.test(line)) console.log("  game's work, " + line);
const times = await page.evaluate((n) => window.frameTimes.slice(-n - 1), Number(frames));
const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
const at = (q) => gaps[Math.round(q * (gaps.length - 1))].toFixed(2);
console.log(`  between displayed frames: p50 ${at(0.5)} ms, p99 ${at(0.99)} ms ` +
            `(${(1000 / (times[times.length - 1] - times[0]) * gaps.length).toFixed(1)} frames a second)`);
await browser.close();
await site.close();
