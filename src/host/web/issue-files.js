// An issue as a reader brings it to the page: the four files picked one by one, a folder, or a
// zip as archives keep it. The issue is the shallowest folder that holds the four files, in any
// case, with its contents.txt if it has one (issueFolder); everything else is ignored. The zip is read with the browser's own DecompressionStream; no entry is
// read past what the reader can use (`bounds`), and encrypted, damaged or unknown entries are
// refused with a message.
"use strict";

const IssueFileNames = ["vx1_mgfx.dat", "vx1_bgfx.dat", "vx1_data.dat", "vx1_mmsx.dat"];
const ContentsFileName = "contents.txt";

// The zip format's numbers (APPNOTE.TXT, sections 4.3.7, 4.3.12, 4.3.16 and 4.4.4).
const Zip = {
  endSignature: 0x06054b50,
  endSize: 22,
  maxCommentSize: 0xffff,
  centralSignature: 0x02014b50,
  centralSize: 46,
  localSignature: 0x04034b50,
  localSize: 30,
  flagEncrypted: 0x0001,
  methodStored: 0,
  methodDeflated: 8,
  zip64Marker: 0xffffffff,
};

class IssueError extends Error {}

// The CRC-32 of the zip format (polynomial EDB88320h), table made once.
const Crc32Table = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = Crc32Table[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The entries of the zip's central directory: name, method, flags, sizes, CRC and where its
// local header is.
function zipEntries(bytes, zipName) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const lowest = Math.max(0, bytes.length - Zip.endSize - Zip.maxCommentSize);
  let end = -1;
  for (let at = bytes.length - Zip.endSize; at >= lowest; at--) {
    if (view.getUint32(at, true) === Zip.endSignature) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new IssueError(`${zipName}: not a zip, or cut short`);
  const count = view.getUint16(end + 10, true);
  const size = view.getUint32(end + 12, true);
  const start = view.getUint32(end + 16, true);
  if (start === Zip.zip64Marker || start + size > end) {
    throw new IssueError(`${zipName}: the zip's directory is damaged or cut short`);
  }
  const entries = [];
  const decoder = new TextDecoder();
  let at = start;
  for (let n = 0; n < count; n++) {
    if (at + Zip.centralSize > end || view.getUint32(at, true) !== Zip.centralSignature) {
      throw new IssueError(`${zipName}: the zip's directory is damaged`);
    }
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    entries.push({
      flags: view.getUint16(at + 8, true),
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      packedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      localAt: view.getUint32(at + 42, true),
      name: decoder.decode(bytes.subarray(at + Zip.centralSize, at + Zip.centralSize + nameLength)),
    });
    at += Zip.centralSize + nameLength + extraLength + commentLength;
  }
  return entries;
}

// Of two names equal regardless of case, the one the run-time opens: the name as the program
// writes it (small letters), else the first in byte order.
function preferred(wanted, held, offered) {
  if (held === undefined) return true;
  return held !== wanted && (offered === wanted || offered < held);
}

function folderOf(path) {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash + 1);
}

function baseName(path) {
  return path.slice(path.lastIndexOf("/") + 1);
}

// The folder an issue is read from, among `folders` (folder name -> Map of lower-case names):
// the shallowest that holds the four files (in the order found between folders of one depth);
// else the shallowest that holds any of them, whose missing files the program then reports.
function issueFolder(folders) {
  const depth = (folder) => folder.split("/").length;
  const ordered = [...folders.keys()].map((folder, order) => ({folder, order}))
      .sort((a, b) => depth(a.folder) - depth(b.folder) || a.order - b.order)
      .map((f) => f.folder);
  return ordered.find((f) => IssueFileNames.every((n) => folders.get(f).has(n))) ??
         ordered.find((f) => IssueFileNames.some((n) => folders.get(f).has(n)));
}

// The entries of the issue's folder by their lower-case names, its contents.txt among them
// when it has one.
function issueEntries(entries, zipName) {
  const folders = new Map();
  for (const entry of entries) {
    if (entry.name.endsWith("/")) continue;
    const path = entry.name.replace(/\\/g, "/");
    const folder = folderOf(path);
    const name = baseName(path).toLowerCase();
    if (!folders.has(folder)) folders.set(folder, new Map());
    const files = folders.get(folder);
    const held = files.get(name);
    if (preferred(name, held && baseName(held.name.replace(/\\/g, "/")), baseName(path))) {
      files.set(name, entry);
    }
  }
  const folder = issueFolder(folders);
  if (folder === undefined) {
    throw new IssueError(`${zipName}: the zip holds no issue (none of ` +
                         IssueFileNames.join(", ") + ")");
  }
  const picked = {};
  for (const n of [...IssueFileNames, ContentsFileName]) {
    if (folders.get(folder).has(n)) picked[n] = folders.get(folder).get(n);
  }
  return {folder, picked};
}

// Inflates `packed` (raw deflate) to at most `limit` bytes; more is an error.
async function inflateBounded(packed, limit, what) {
  const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  const reader = stream.getReader();
  const parts = [];
  let total = 0;
  try {
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        reader.cancel().catch(() => {});
        throw new IssueError(`${what}: larger than the reader can use (${limit} bytes)`);
      }
      parts.push(value);
    }
  } catch (e) {
    if (e instanceof IssueError) throw e;
    throw new IssueError(`${what}: the packed data is damaged`);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

async function entryBytes(bytes, entry, limit, what) {
  if (entry.flags & Zip.flagEncrypted) throw new IssueError(`${what}: encrypted; cannot be read`);
  if (entry.size > limit && entry.size !== Zip.zip64Marker) {
    throw new IssueError(`${what}: larger than the reader can use (${limit} bytes)`);
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const local = entry.localAt;
  if (local + Zip.localSize > bytes.length || view.getUint32(local, true) !== Zip.localSignature) {
    throw new IssueError(`${what}: damaged or cut short`);
  }
  const dataAt = local + Zip.localSize + view.getUint16(local + 26, true) +
                 view.getUint16(local + 28, true);
  if (dataAt + entry.packedSize > bytes.length) throw new IssueError(`${what}: cut short`);
  const packed = bytes.subarray(dataAt, dataAt + entry.packedSize);
  let data;
  if (entry.method === Zip.methodStored) {
    data = packed;
  } else if (entry.method === Zip.methodDeflated) {
    data = await inflateBounded(packed, limit, what);
  } else {
    throw new IssueError(`${what}: packed in a way the page cannot read (method ${entry.method})`);
  }
  if (data.length !== entry.size || crc32(data) !== entry.crc) {
    throw new IssueError(`${what}: damaged (its check sum does not match)`);
  }
  return data;
}

// The issue in a zip's bytes: {folder, files: {name as the zip has it: Uint8Array}}, the names
// kept as a DOS disk has them (the run-time finds them in any case). `bounds(name)`
// gives the most bytes the reader can use of a file.
async function readZipIssue(bytes, zipName, bounds) {
  const {folder, picked} = issueEntries(zipEntries(bytes, zipName), zipName);
  const files = {};
  for (const [name, entry] of Object.entries(picked)) {
    files[baseName(entry.name.replace(/\\/g, "/"))] =
        await entryBytes(bytes, entry, bounds(name), `${zipName}: ${entry.name}`);
  }
  return {folder, files};
}

// The issue among picked or dropped files (File objects, a folder's files carrying their
// webkitRelativePath): a zip among them when none of the issue's files is, else the issue's
// files in any case, from the folder issueFolder picks.
async function readPickedIssue(fileList, bounds) {
  const list = [...fileList];
  const zip = list.find((f) => f.name.toLowerCase().endsWith(".zip"));
  const byFolder = new Map();
  for (const f of list) {
    const path = (f.webkitRelativePath || f.relativePath || f.name).replace(/\\/g, "/");
    const folder = folderOf(path);
    if (!byFolder.has(folder)) byFolder.set(folder, new Map());
    const name = f.name.toLowerCase();
    const held = byFolder.get(folder).get(name);
    if (preferred(name, held && held.name, f.name)) byFolder.get(folder).set(name, f);
  }
  if (zip && !IssueFileNames.some((n) => list.some((f) => f.name.toLowerCase() === n))) {
    return readZipIssue(new Uint8Array(await zip.arrayBuffer()), zip.name, bounds);
  }
  const folder = issueFolder(byFolder);
  if (folder === undefined) {
    throw new IssueError("Keine Ausgabe: es fehlen " + IssueFileNames.join(", "));
  }
  const files = byFolder.get(folder);
  const out = {};
  for (const n of [...IssueFileNames, ContentsFileName]) {
    const f = files.get(n);
    if (!f) continue;
    if (f.size > bounds(n)) {
      throw new IssueError(`${f.name}: larger than the reader can use (${bounds(n)} bytes)`);
    }
    out[f.name] = new Uint8Array(await f.arrayBuffer());
  }
  return {folder, files: out};
}

// The files of a dropped folder (DataTransferItem entries), each with its path in the folder.
async function droppedFiles(items) {
  const files = [];
  const walk = async (entry, path) => {
    if (entry.isFile) {
      const file = await new Promise((done, fail) => entry.file(done, fail));
      file.relativePath = path + file.name;
      files.push(file);
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((done, fail) => reader.readEntries(done, fail));
        if (batch.length === 0) break;
        for (const child of batch) await walk(child, path + entry.name + "/");
      }
    }
  };
  const entries = [...items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry())
                            .filter((e) => e);
  for (const entry of entries) await walk(entry, "");
  return files;
}

if (typeof module !== "undefined") {
  module.exports = {readZipIssue, readPickedIssue, crc32, IssueError, IssueFileNames};
}
