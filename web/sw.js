// The page's files kept for playing offline, under the build's version. A new
// build's worker fills its own cache and waits: the open page keeps the old
// files until the player picks "New version: reload" (the page then asks this
// worker to take over). Nothing but the page's own files is cached.
"use strict";
const version = "@RINGOUT_VERSION@";
const cacheName = "ringout-" + version;
const files = [@RINGOUT_FILES@];
const scope = new URL(self.registration.scope);
const own = new Set(files.map((file) => new URL(file, scope).pathname));
own.add(new URL("index.html", scope).pathname);

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) =>
    cache.addAll(files.map((file) => new Request(new URL(file, scope), { cache: "no-cache" })))));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("ringout-") && name !== cacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("message", (event) => {
  if (event.data === "take over") self.skipWaiting();
});

// The page's files from the cache (the address's options do not matter);
// anything else goes to the network untouched.
self.addEventListener("fetch", (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== "GET" || url.origin !== scope.origin || !own.has(url.pathname)) return;
  const key = url.pathname === new URL("index.html", scope).pathname ? new URL("./", scope).href : url.pathname;
  event.respondWith(caches.open(cacheName)
    .then((cache) => cache.match(key, { ignoreSearch: true }))
    .then((cached) => cached || fetch(event.request)));
});
