// The README's browser screenshots, on a phone's screen upright and on its side:
//   node web/test/screenshots.mjs build-web/page docs
import { join } from "node:path";
import { launch, phone, phoneWide, readTrace, serve } from "./chromium.mjs";

const [folder, out] = process.argv.slice(2);
if (!folder || !out) {
  console.error("usage: node screenshots.mjs PAGE_FOLDER OUT_FOLDER");
  process.exit(2);
}
const site = await serve(folder);
const browser = await launch();
const shoot = async (query, file, ready, device = phone) => {
  const page = await browser.newPage();
  await page.emulate(device);
  await page.goto(site.origin + query);
  await page.waitForFunction(ready, { timeout: 120000, polling: 200 });
  await page.screenshot({ path: join(out, file) });
  await page.close();
};
// A frame of the trace that passes `check`, read in the page.
const traced = (check) => `(() => {
  const FS = window.Module && window.Module.FS;
  if (!FS || !FS.analyzePath("/tmp/trace.jsonl").exists) return false;
  const frames = (${readTrace})(FS.readFile("/tmp/trace.jsonl", { encoding: "utf8" }))
    .filter((e) => e.type === "frame");
  return frames.some(${check});
})()`;
await shoot("?seed=3&trace=1", "web-menu.png", traced("(f) => f.t > 1"));
await shoot("?seed=3&trace=1&autoplay=1", "web-match.png",
            traced("(f, i, all) => f.gameStarted && f.timer < 80"));
await shoot("?seed=3&trace=1&autoplay=1", "web-match-wide.png",
            traced("(f, i, all) => f.gameStarted && f.timer < 80"), phoneWide);
await browser.close();
await site.close();
