// The page's reading of an issue from a zip, under Node (which has the browser's
// DecompressionStream): zips as archives hold an issue, and hostile ones.
//
//     node tests/web/issue_files_test.js
"use strict";

const assert = require("assert");
const zlib = require("zlib");
const {readZipIssue, IssueError} = require("../../src/host/web/issue-files.js");

// A zip of `entries` ({name, data, method: 0 | 8, encrypted, size, crc} with the last two
// overriding what the directory says), written as the format lays it out.
function makeZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name);
    const data = Buffer.from(e.data || "");
    const method = e.method === undefined ? 8 : e.method;
    const packed = e.packed || (method === 8 ? zlib.deflateRawSync(data) : data);
    const crc = e.crc === undefined ? zlib.crc32(data) : e.crc;
    const size = e.size === undefined ? data.length : e.size;
    const flags = e.encrypted ? 1 : 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(flags, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(flags, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(size, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, directory, end]));
}

const Bound = 65536;
const bounds = () => Bound;

// An issue as an archive keeps it: a folder inside, DOS names, the program and a
// FILE_ID.DIZ beside.
function archiveEntries(folder, extra = []) {
  return [
    {name: "FILE_ID.DIZ", data: "VORNIX Sys #1"},
    {name: `${folder}VORNIX.EXE`, data: "MZ..."},
    {name: `${folder}VX1_MGFX.DAT`, data: "intro"},
    {name: `${folder}VX1_BGFX.DAT`, data: "menu", method: 0},
    {name: `${folder}Vx1_Data.dat`, data: "articles ".repeat(100)},
    {name: `${folder}VX1_MMSX.DAT`, data: "music"},
    ...extra,
  ];
}

async function refused(entries, pattern, what) {
  await assert.rejects(readZipIssue(makeZip(entries), "issue.zip", bounds),
                       (e) => e instanceof IssueError && pattern.test(e.message), what);
}

async function main() {
  // The issue's folder found, any case, its contents.txt taken, the rest left.
  const got = await readZipIssue(
      makeZip(archiveEntries("VORNIX1/", [{name: "VORNIX1/CONTENTS.TXT", data: "rows"}])),
      "issue.zip", bounds);
  assert.strictEqual(got.folder, "VORNIX1/");
  assert.deepStrictEqual(Object.keys(got.files).sort(),
                         ["CONTENTS.TXT", "VX1_BGFX.DAT", "VX1_MGFX.DAT", "VX1_MMSX.DAT",
                          "Vx1_Data.dat"]);
  assert.strictEqual(Buffer.from(got.files["Vx1_Data.dat"]).toString(), "articles ".repeat(100));
  assert.strictEqual(Buffer.from(got.files["VX1_BGFX.DAT"]).toString(), "menu");

  // The shallowest folder that holds all four: an incomplete one before it, and a deeper
  // complete one, are passed over; without a complete one, the shallowest with some of them.
  const two = await readZipIssue(
      makeZip([{name: "old/vx1_mgfx.dat", data: "x"}, ...archiveEntries("a/deep/"),
               ...archiveEntries("new/")]),
      "issue.zip", bounds);
  assert.strictEqual(two.folder, "new/");
  assert.strictEqual(Object.keys(two.files).includes("CONTENTS.TXT"), false);
  const some = await readZipIssue(
      makeZip([{name: "x/y/vx1_mgfx.dat", data: "x"}, {name: "z/VX1_DATA.DAT", data: "d"}]),
      "issue.zip", bounds);
  assert.strictEqual(some.folder, "z/");
  assert.deepStrictEqual(Object.keys(some.files), ["VX1_DATA.DAT"]);

  // Names that differ only by case: the small letters the program writes, else the first in
  // byte order, as the run-time chooses.
  const twins = await readZipIssue(
      makeZip([...archiveEntries(""), {name: "vx1_mgfx.dat", data: "exact"},
               {name: "Vx1_mmsx.dat", data: "second"}]),
      "issue.zip", bounds);
  assert.strictEqual(Buffer.from(twins.files["vx1_mgfx.dat"]).toString(), "exact");
  assert.strictEqual(Buffer.from(twins.files["VX1_MMSX.DAT"]).toString(), "music");

  // Hostile and broken zips.
  const zip = makeZip(archiveEntries(""));
  await assert.rejects(readZipIssue(zip.subarray(0, zip.length - 30), "issue.zip", bounds),
                       /cut short|damaged/, "a truncated zip");
  await refused([{name: "FILE_ID.DIZ", data: "x"}], /holds no issue/, "no issue");
  await refused(archiveEntries("", [{name: "vx1_mmsx.dat", data: "music", encrypted: true}])
                    .filter((e, i) => i !== 5), /encrypted/, "an encrypted entry");
  const zeros = zlib.deflateRawSync(Buffer.alloc(4 * Bound));
  await refused(archiveEntries("").map((e) => e.name === "VX1_MGFX.DAT"
                                     ? {name: e.name, packed: zeros, size: 1 << 30, crc: 0}
                                     : e), /larger than the reader can use/,
                "an entry said to be 1 GB");
  await refused(archiveEntries("").map((e) => e.name === "VX1_MGFX.DAT"
                                     ? {name: e.name, packed: zeros, size: 10, crc: 0}
                                     : e), /larger than the reader can use/,
                "an entry that inflates past its bound while its size says 10 bytes");
  await refused(archiveEntries("").map((e) => e.name === "VX1_MGFX.DAT"
                                     ? {...e, crc: 12345}
                                     : e), /check sum/, "a damaged entry");
  await refused(archiveEntries("").map((e) => e.name === "VX1_MGFX.DAT"
                                     ? {name: e.name, packed: Buffer.from([0xff, 0xff, 0xff]), size: 5}
                                     : e), /damaged/, "packed data that does not inflate");
  await refused(archiveEntries("").map((e) => e.name === "VX1_MGFX.DAT" ? {...e, method: 12} : e),
                /cannot read \(method 12\)/, "an unknown method");
  console.log("issue files: a zip as archives keep an issue is read; truncated, encrypted, " +
              "oversized, damaged and unknown entries are refused");
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
