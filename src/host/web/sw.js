// The reader's site offline: every file of the site in one cache, named by the site's version
// and the folder the worker serves, read from the cache first. A new build's worker fills its
// own cache, takes over at once and deletes the caches of the other versions of this folder.
// The build writes the next two lines (vornix service-worker): the version is computed from
// every file of the site and this code, the list names every file of the site but this one.
"use strict";
const SiteVersion = "";
const SiteFiles = [];

const CachePrefix = "vornix-";
const Scope = self.registration.scope;
const CacheName = CachePrefix + SiteVersion + " " + Scope;

self.addEventListener("install", (event) => {
  // Past the browser's own cache, so that a new version never keeps an old file.
  event.waitUntil(caches.open(CacheName)
    .then((cache) => cache.addAll(SiteFiles.map((file) => new Request(file, { cache: "reload" }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names
      .filter((name) => name.startsWith(CachePrefix) && name.endsWith(" " + Scope) &&
                        name !== CacheName)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  // The folder itself is its index.html; the address's query (?nosound=1) picks no file.
  const url = event.request.url.split(/[?#]/)[0];
  const request = url === Scope ? new Request(Scope + "index.html") : event.request;
  event.respondWith(caches.open(CacheName)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(event.request)));
});
