// The extension's operations on the real core against the test server.
#include <atomic>
#include <fstream>
#include <thread>

#include "extension/file_provider_error.h"
#include "extension_fixture.h"
#include "platform/fileprovider/with_number.h"


namespace vqext::testing {
namespace {

using vq::testing::Fault;

// Builds the item that a create call hands over. Name, type and parent are set and the rest of the
// item keeps its defaults. The parent falls back to the root, so a test names a folder just where
// the place matters.
fp::PlainItem templateOf(const std::string& name, fp::ContentType type,
                         fp::ItemIdentifier parent = fp::ItemIdentifier::rootContainer()) {
  fp::PlainItem t;
  t.name = name;
  t.type = type;
  t.parent = std::move(parent);
  return t;
}

// An absent error counts as a mismatch. A test that expects a code therefore fails with a message
// when the call succeeds, instead of reading an empty optional.
bool hasCode(const fp::OptionalError& e, fp::ErrorCode c) { return e && e->is(c); }

TEST_F(ExtensionTest, LookUpItems) {
  auto [rootItem, rootErr] = lookup(fp::ItemIdentifier::rootContainer());
  ASSERT_TRUE(rootItem);
  EXPECT_EQ(rootItem->filename(), "/");
  // Four identifiers that do not parse: an unknown prefix, a prefix with no number, a prefix
  // followed by letters, and the empty text.
  for (const char* bad : {"x12", "f", "fabc", ""}) {
    auto [item, err] = lookup(fp::ItemIdentifier(bad));
    EXPECT_TRUE(hasCode(err, fp::ErrorCode::noSuchItem)) << bad;
  }
  // The root and the four malformed identifiers were answered locally, without an info request. An
  // identifier must parse before the server is asked about it.
  EXPECT_EQ(count("info"), 0);
  auto [file, err] = lookup(fp::ItemIdentifier("f101"));
  ASSERT_TRUE(file) << err->describe();
  EXPECT_EQ(file->filename(), "Bericht.txt");
  EXPECT_EQ(file->parentItemIdentifier().rawValue(), "d100");
  // This identifier is well formed, so the server has to say that it knows no such file. The host
  // gets the same code as for a malformed one.
  EXPECT_TRUE(hasCode(lookup(fp::ItemIdentifier("f99999")).second, fp::ErrorCode::noSuchItem));
}

// 401 files are two full pages of 200 and a third page with a single item, which covers both page
// borders and the short last page.
TEST_F(ExtensionTest, PagesOf200) {
  resetTo("empty");
  // Counting from 1000 gives all names the same width, so text order equals number order:
  // n1000.txt comes first and n1400.txt last.
  for (int i = 0; i < 401; ++i) makeFile(0, fp::withNumber("n", 1000 + i) + ".txt", "x");
  server->clear_requests();
  std::vector<std::string> names;
  fp::Page page = fp::Page::initialPageSortedByDate();
  std::vector<std::string> tokens;
  // Three rounds are enough. The limit of five ends the test with a failed comparison, not a hang,
  // if a listing kept offering a next page.
  for (int round = 0; round < 5; ++round) {
    auto listing = list(fp::ItemIdentifier::rootContainer(), page);
    ASSERT_FALSE(listing.error) << listing.error->describe();
    for (auto& item : listing.items) names.push_back(item->filename());
    if (!listing.next) break;
    tokens.push_back(listing.next->text());
    page = *listing.next;
  }
  // A page token is the offset at which the next page starts: 200 after the first page, 400 after
  // the second, and none after the third.
  EXPECT_EQ(tokens, (std::vector<std::string>{"200", "400"}));
  ASSERT_EQ(names.size(), 401u);
  EXPECT_EQ(names.front(), "n1000.txt");
  EXPECT_EQ(names.back(), "n1400.txt");
  EXPECT_EQ(count("ls"), 3);
  // A page that is no number lists from the start; a file container is the root.
  EXPECT_EQ(list(fp::ItemIdentifier("f12"), fp::Page::fromText("abc")).items.front()->filename(), "n1000.txt");

  // All pages of one listing read the keychain once; the next listing reads
  // it again, so a sign-in or sign-out in between counts there. From the
  // second page on, the pages after it are asked for before the host asks,
  // each once.
  const auto reads = countKeychainReads();
  // The read counter is not reset between the two passes, so after listing 1 it must stand at 1
  // and after listing 2 at 2.
  for (int listing = 1; listing <= 2; ++listing) {
    server->clear_requests();
    // One enumerator serves all pages of a pass, and that is what makes them one listing. The
    // second pass creates a new one and so has to read the keychain again.
    auto enumerator = ext->enumerator(fp::ItemIdentifier::rootContainer());
    std::vector<Listing> pages;
    std::optional<fp::Page> next = fp::Page::initialPageSortedByName();
    while (next) {
      pages.push_back(list(fp::ItemIdentifier::rootContainer(), *next, enumerator.get()));
      ASSERT_FALSE(pages.back().error) << pages.back().error->describe();
      next = pages.back().next;
      if (pages.size() == 2) {
        // The third request is sent in the background, so the test polls for it, for at most 500
        // times 10 ms, or 5 seconds. It does not ask for page three meanwhile, because that would
        // hide a missing request ahead.
        for (int i = 0; i < 500 && count("ls") < 3; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(count("ls"), 3) << "the last page is not asked for ahead";
      }
    }
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].items.size() + pages[1].items.size() + pages[2].items.size(), 401u);
    EXPECT_EQ(pages[2].items.back()->filename(), "n1400.txt");
    // Still three after page three was delivered: the page fetched ahead was handed out and not
    // requested a second time.
    EXPECT_EQ(count("ls"), 3);
    EXPECT_EQ(*reads, listing);
  }
}

TEST_F(ExtensionTest, WorkingSetIsTheFavourites) {
  resetTo("demo");
  auto listing = list(fp::ItemIdentifier::workingSet());
  ASSERT_FALSE(listing.error);
  EXPECT_FALSE(listing.items.empty());
  // The favourites fit in one page here, so no further page may be offered.
  EXPECT_FALSE(listing.next);
}

TEST_F(ExtensionTest, ChangesFromTheAnchor) {
  const auto start = anchor();
  ASSERT_TRUE(start);
  // How many requests the first anchor takes is left open. The number is kept so that the second
  // call can be shown to add none.
  const int changesCalls = count("changes");
  EXPECT_GE(changesCalls, 1);
  // A stored cursor answers without the server.
  EXPECT_EQ(anchor(), start);
  EXPECT_EQ(count("changes"), changesCalls);

  // One creation and one deletion after the anchor, so that the change set has exactly one entry
  // on each side.
  const auto made = makeFile(100, "Neu.txt", "neu");
  auto [doomed, e1] = lookup(fp::ItemIdentifier("f107"));
  ASSERT_TRUE(doomed);
  // The helper returns the error of the removal, so false means that the file is gone. The version
  // just looked up is passed because an outdated one would be refused.
  ASSERT_FALSE(remove(fp::ItemIdentifier("f107"), doomed->itemVersion()));
  const auto c = changes(*start);
  ASSERT_FALSE(c.error) << c.error->describe();
  ASSERT_EQ(c.updated.size(), 1u);
  EXPECT_EQ(c.updated[0]->itemIdentifier().rawValue(), fp::withNumber("f", made["id"].get<int>()));
  EXPECT_EQ(c.deleted, std::vector<fp::ItemIdentifier>{fp::ItemIdentifier("f107")});
  EXPECT_FALSE(c.moreComing);
  EXPECT_NE(c.anchor, start);
  // Reading changes also moves the stored cursor on: the next request for an anchor returns the
  // one this batch ended with.
  EXPECT_EQ(anchor(), c.anchor);
}

TEST_F(ExtensionTest, ExpiredCursorRecovers) {
  const auto start = anchor();
  ASSERT_TRUE(start);
  // Makes the server refuse the cursor that the extension has stored and the host still holds. The
  // host must hear that the anchor expired.
  server->control("POST", "/changes/expire");
  EXPECT_TRUE(hasCode(changes(*start).error, fp::ErrorCode::syncAnchorExpired));
  // The refused cursor is no longer offered: a fresh anchor comes from the
  // server and changes flow from it.
  const auto fresh = anchor();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh, start);
  // Created after the fresh anchor was taken, so it has to be the one change reported from there.
  makeFile(0, "Danach.txt", "x");
  const auto c = changes(*fresh);
  ASSERT_FALSE(c.error) << c.error->describe();
  ASSERT_EQ(c.updated.size(), 1u);
  EXPECT_EQ(c.updated[0]->filename(), "Danach.txt");
}

TEST_F(ExtensionTest, ChangeEntriesWithoutItemAreLookedUpOrSkipped) {
  const auto start = anchor();
  ASSERT_TRUE(start);
  // Raw feed: one entry to look up (exists), one the server no longer
  // knows, one of a kind that is no item, and a deleted folder.
  const nlohmann::json body = {
      {"entries",
       {{{"id", 1}, {"action", "update"}, {"type", "file"}, {"item_id", 101}, {"item", nullptr}, {"timestamp", "2026-01-01 00:00:00"}},
        {{"id", 2}, {"action", "update"}, {"type", "file"}, {"item_id", 99999}, {"item", nullptr}, {"timestamp", "2026-01-01 00:00:00"}},
        {{"id", 3}, {"action", "delete"}, {"type", "comment"}, {"item_id", 5}, {"item", nullptr}, {"timestamp", "2026-01-01 00:00:00"}},
        {{"id", 4}, {"action", "delete"}, {"type", "folder"}, {"item_id", 104}, {"item", nullptr}, {"timestamp", "2026-01-01 00:00:00"}}}},
      {"cursor", start->text()},
      {"cursor_valid", true},
      {"has_more", false}};
  // The made-up feed replaces one answer of the server. Look-ups are not touched and still reach
  // the real records, which is how file 101 is found and 99999 is not.
  server->inject_fault(Fault::status("changes", 200).body(body.dump()));
  const auto c = changes(*start);
  ASSERT_FALSE(c.error) << c.error->describe();
  // Of the four entries two remain. File 101 is looked up and reported, 99999 is dropped because
  // it no longer exists, the comment is dropped although its action is delete, and folder 104
  // needs no look-up to be reported as deleted.
  ASSERT_EQ(c.updated.size(), 1u);
  EXPECT_EQ(c.updated[0]->itemIdentifier().rawValue(), "f101");
  EXPECT_EQ(c.deleted, std::vector<fp::ItemIdentifier>{fp::ItemIdentifier("d104")});

  // Another failure of a look-up fails the whole request.
  server->inject_fault(Fault::status("changes", 200).body(body.dump()));
  // A 500 does not say that the item is gone. Skipping the entry would lose the change once the
  // anchor moved past it, so the whole batch has to fail and be asked for again.
  server->inject_fault(Fault::status("info", 500));
  EXPECT_TRUE(hasCode(changes(*start).error, fp::ErrorCode::serverUnreachable));
}

TEST_F(ExtensionTest, ChangeLoopIsBoundedWhenTheCursorStandsStill) {
  const auto start = anchor();
  ASSERT_TRUE(start);
  const nlohmann::json body = {
      {"entries", nlohmann::json::array()}, {"cursor", start->text()}, {"cursor_valid", true}, {"has_more", true}};
  // The same page is served up to 1000 times, so a loop that trusted has_more alone would show up
  // as a high request count.
  server->inject_fault(Fault::status("changes", 200).body(body.dump()).times(1000));
  server->clear_requests();
  const auto c = changes(*start);
  ASSERT_FALSE(c.error) << c.error->describe();
  // The answer carries the cursor that was sent, so asking again could bring nothing new. The loop
  // stops after one request despite has_more, and the anchor stays where it was.
  EXPECT_EQ(count("changes"), 1);
  EXPECT_EQ(c.anchor, start);
}

TEST_F(ExtensionTest, ChangeLoopStopsAtItsBoundAndSaysMoreIsComing) {
  const auto start = anchor();
  ASSERT_TRUE(start);
  std::vector<Fault> pages;
  // Each page has a cursor of its own, so the check for a cursor that stands still does not end
  // the loop. Twenty pages more than the bound make sure that the bound ends it, not a lack of
  // prepared pages.
  for (int i = 1; i <= kMaxPageRequests + 20; ++i) {
    const nlohmann::json body = {{"entries", nlohmann::json::array()},
                                 {"cursor", fp::withNumber("lauf:", i)},
                                 {"cursor_valid", true},
                                 {"has_more", true}};
    pages.push_back(Fault::status("changes", 200).body(body.dump()));
  }
  server->inject_faults(pages);
  server->clear_requests();
  const auto c = changes(*start);
  ASSERT_FALSE(c.error) << c.error->describe();
  EXPECT_TRUE(c.moreComing);
  // Page i carries the cursor "lauf:i", so the anchor must be that of the last page read. The host
  // continues from there, and no page is skipped or read twice.
  EXPECT_EQ(c.anchor->text(), fp::withNumber("lauf:", kMaxPageRequests));
  EXPECT_EQ(count("changes"), kMaxPageRequests);
}

TEST_F(ExtensionTest, FetchSizesAndRanges) {
  struct Case {
    std::int64_t size;
    int ranges;
    int infos;
  };
  // A look-up before the ranges and, when there are several, one after each
  // (the version is still the same).
  const Case cases[] = {{0, 0, 1}, {8 << 20, 1, 1}, {(8 << 20) + 1, 2, 3}};
  // The sizes sit on the border of one range. 8 << 20 bytes fit in one range and need one look-up;
  // one byte more needs two ranges and 1 + 2 = 3 look-ups. An empty file needs no download at all
  // but must still arrive as a file.
  for (const auto& c : cases) {
    const auto made = makeFile(0, fp::withNumber("f", c.size) + ".bin", c.size);
    const auto id = fileIdentifier(made["id"].get<std::int64_t>());
    server->clear_requests();
    fp::ProgressPtr progress;
    const auto r = fetch(id, std::nullopt, &progress);
    ASSERT_FALSE(r.error) << r.error->describe();
    ASSERT_TRUE(r.file);
    EXPECT_EQ(std::filesystem::file_size(*r.file), static_cast<std::uintmax_t>(c.size));
    EXPECT_EQ(count("download"), c.ranges) << c.size;
    EXPECT_EQ(count("info"), c.infos) << c.size;
    // The total is the size in bytes but at least 1, so the progress of an empty file does not
    // have a total of zero.
    EXPECT_EQ(progress->totalUnitCount(), c.size < 2 ? 1 : c.size);
  }
  // Bytes arrive in order: compare a small known file.
  const auto r = fetch(fp::ItemIdentifier("f101"));
  ASSERT_TRUE(r.file);
  EXPECT_EQ(readFile(*r.file), "Hallo Quillbank\n");
  EXPECT_EQ(r.file->filename(), "Bericht.txt");
  // A name longer than the disk allows arrives cut, its extension kept.
  // (The test server takes names up to 255 bytes; a hostile one sends any.)
  auto langeDatei = makeFile(0, "lang.txt", 10);
  // The long name exists just in the injected info answer. The download goes by the id and still
  // delivers the 10 stored bytes.
  langeDatei["name"] = std::string(300, 'N') + ".txt";
  server->inject_fault(Fault::status("info", 200).body(nlohmann::json{{"file", langeDatei}}.dump()));
  const auto langer = fetch(fileIdentifier(langeDatei["id"].get<std::int64_t>()));
  ASSERT_FALSE(langer.error) << langer.error->describe();
  ASSERT_TRUE(langer.file);
  // The name has 300 + 4 = 304 bytes. The cut takes from the stem: 246 + 4 = 250 bytes remain and
  // the extension survives.
  EXPECT_EQ(langer.file->filename(), std::string(246, 'N') + ".txt");
  EXPECT_EQ(std::filesystem::file_size(*langer.file), 10u);
  // Not a file: at once.
  EXPECT_TRUE(hasCode(fetch(fp::ItemIdentifier("d5")).error, fp::ErrorCode::noSuchItem));
  // The root does not parse as a file identifier either, so it is refused like the folder above.
  EXPECT_TRUE(hasCode(fetch(fp::ItemIdentifier::rootContainer()).error, fp::ErrorCode::noSuchItem));
}

TEST_F(ExtensionTest, BadDownloadsLeaveNoFile) {
  const auto made = makeFile(0, "big.bin", 3 << 20);
  const auto id = fileIdentifier(made["id"].get<std::int64_t>());
  // The answers are cut short, capped below the requested length, closed or unreadable. Where a
  // repeat count is given, the fault also meets later requests of the same fetch, so that asking
  // again does not soon get past it.
  const Fault faults[] = {
      Fault::short_body("download", 100),        Fault::truncate("download"),
      Fault::cap_range("download", 1000).times(100), Fault::close("download").times(20),
      Fault::invalid_json("info"),
  };
  for (const auto& fault : faults) {
    server->inject_fault(fault);
    const auto r = fetch(id);
    EXPECT_TRUE(r.error) << fault.spec().dump() << " " << (r.file ? std::filesystem::file_size(*r.file) : 0);
    EXPECT_FALSE(r.file);
    // Repeats that were not used up would otherwise hit the next case, which could then fail for
    // the wrong reason.
    server->clear_faults();
  }
  // The same with the next range already on its way when one fails or ends
  // short: the fetch answers (an error), nothing of it stays behind.
  const auto ranged = makeFile(0, "ranged.bin", 20 << 20);
  // 20 MiB are three ranges of 8, 8 and 4 MiB, so while one range is being handled another can
  // already be under way.
  const auto rangedId = fileIdentifier(ranged["id"].get<std::int64_t>());
  for (const auto& fault : {Fault::cap_range("download", 1000).times(100), Fault::truncate("download"),
                            Fault::close("download").times(4)}) {
    server->inject_fault(fault);
    const auto r = fetch(rangedId);
    EXPECT_TRUE(r.error) << fault.spec().dump();
    EXPECT_FALSE(r.file);
    server->clear_faults();
  }
  // Nothing of the failed fetches stays behind.
  for (const auto& failed : {id, rangedId}) {
    // Fetched files lie in a folder per item, named by the raw identifier, below the extension's
    // temporary folder.
    const auto itemFolder = ext->temporaryFolder() / failed.rawValue();
    std::error_code ec;
    // An empty folder is as good as none. The error code form of is_empty does not throw when the
    // folder is missing; it returns false, and the second condition then decides.
    EXPECT_TRUE(std::filesystem::is_empty(itemFolder, ec) || !std::filesystem::exists(itemFolder)) << itemFolder;
  }
  // A file that ends before the size its record announces is no delivery.
  auto record = makeFile(0, "kurz.bin", 100);
  // The record announces 200 bytes while the server holds 100. The transfer itself works, so just
  // the comparison with the announced size can reveal the gap.
  record["size"] = 200;
  server->inject_fault(Fault::status("info", 200).body(nlohmann::json{{"file", record}}.dump()));
  const auto shortFetch = fetch(fileIdentifier(record["id"].get<std::int64_t>()));
  EXPECT_TRUE(hasCode(shortFetch.error, fp::ErrorCode::serverUnreachable));
  EXPECT_FALSE(shortFetch.file);
}

TEST_F(ExtensionTest, FetchVersionsCancelAndOverlap) {
  auto [item, e] = lookup(fp::ItemIdentifier("f101"));
  ASSERT_TRUE(item);
  const auto version = item->itemVersion();
  // Asking for the version that is still current is served normally. The same request is repeated
  // below, after the contents have changed.
  EXPECT_FALSE(fetch(item->itemIdentifier(), version).error);
  // A change on the server makes the old version unavailable.
  const auto local = writeLocal("neu.txt", "geändert");
  ASSERT_FALSE(modify(*item, version, varnelcore::FileProviderFelder::contents, local).error);
  EXPECT_TRUE(hasCode(fetch(item->itemIdentifier(), version).error, fp::ErrorCode::versionNoLongerAvailable));

  // Cancelled before the first range: the user-cancelled error, no file.
  const auto big = makeFile(0, "gross.bin", 20 << 20);
  const auto bigId = fileIdentifier(big["id"].get<std::int64_t>());
  // Holds back the look-up that comes before the first range, which gives the cancel time to
  // arrive before any bytes are requested.
  server->inject_fault(Fault::delay("info", 300));
  const auto cancelled = fetch(bigId, std::nullopt, nullptr, true);
  EXPECT_TRUE(cancelled.error && cancelled.error->isUserCancelled());
  EXPECT_FALSE(cancelled.file);

  // Two overlapping fetches of one item each get a whole file of their own.
  std::promise<Fetched> a, b;
  // Both callbacks write into promises on this stack frame, so the two results have to be awaited
  // before the test returns. The second fetch starts without waiting for the first.
  ext->fetchContents(bigId, std::nullopt, [&](auto f, auto i, auto err) { a.set_value({f, i, err}); });
  ext->fetchContents(bigId, std::nullopt, [&](auto f, auto i, auto err) { b.set_value({f, i, err}); });
  const auto ra = await(a.get_future()), rb = await(b.get_future());
  ASSERT_TRUE(ra.file && rb.file);
  // The paths must differ. With a shared path one fetch could overwrite or remove the file that
  // the other has just handed to the host.
  EXPECT_NE(*ra.file, *rb.file);
  EXPECT_EQ(std::filesystem::file_size(*ra.file), 20u << 20);
  EXPECT_EQ(readFile(*ra.file), readFile(*rb.file));
}

// A client whose file changes between two ranges.
class ChangingClient : public varnelcore::FfiClient {
 public:
  // Takes the base constructor for a client without a pointer. The overrides below answer the
  // calls of the fetch themselves, so no server is involved.
  ChangingClient() : FfiClient(NoPointer{}) {}
  void setToken(const std::optional<std::string>&) override {}
  varnelcore::ItemInfoResponse getItemInfo(const std::string&, std::int64_t id) override {
    FileItem f;
    f.id = id;
    f.name = "x.bin";
    // Ten bytes more than one range, so the fetch needs two ranges and there is a moment between
    // them at which the version can change.
    f.size = kRangeSize + 10;
    // The checksum stays the same before and after the change, so the version number alone has to
    // give it away.
    f.checksum_sha256 = "aa";
    f.current_version = version;
    return {f, std::nullopt};
  }
  // Returns exactly the requested length, filled with one value. The fetch can then not fail for a
  // short range, which would hide the error this test is about.
  varnelcore::Bytes downloadFileRange(std::int64_t, std::int64_t, std::int64_t length) override {
    version = 2;  // someone uploads while we read
    return {std::vector<std::uint8_t>(static_cast<std::size_t>(length), 7)};
  }
  // Goes through the other download call, so the version is raised whichever of the two the fetch
  // uses.
  varnelcore::ByteView downloadFileRangeView(std::int64_t id, std::int64_t offset, std::int64_t length) override {
    return varnelcore::ByteView(downloadFileRange(id, offset, length).data);
  }
  std::atomic<std::int64_t> version = 1;  // ranges arrive on threads of their own
};

TEST_F(ExtensionTest, ChangeBetweenRangesIsNoFile) {
  // The session is put together by hand with the client above and a fixed token. The extension of
  // the fixture is replaced by one that uses it, and the fetch helper then works on that one.
  auto session = std::make_shared<FileProviderSession>();
  session->client = std::make_shared<ChangingClient>();
  session->account = "x";
  session->tokenFor = [](const std::string&) { return std::optional<std::string>("t"); };
  ext = std::make_unique<FileProviderExtension>(domain, session);
  const auto r = fetch(fp::ItemIdentifier("f1"));
  // The look-up before the ranges sees version 1, the first range sets it to 2, and the look-up
  // after that range sees 2. Bytes of two versions must not be joined into one file.
  EXPECT_TRUE(hasCode(r.error, fp::ErrorCode::versionNoLongerAvailable));
  EXPECT_FALSE(r.file);
}

TEST_F(ExtensionTest, CreateFoldersAndFiles) {
  const auto folderType = fp::ContentType::folder();
  // May already exist: the label counts, not a file of that name.
  auto found = create(templateOf("Dokumente", folderType), std::nullopt, fp::mayAlreadyExist);
  ASSERT_TRUE(found.item) << found.error->describe();
  EXPECT_EQ(found.item->itemIdentifier().rawValue(), "d100");
  // The existing folder was found by listing its parent, so nothing was created.
  EXPECT_EQ(count("mkdir"), 0);
  // A file of the name is no folder: the folder is asked for (the server
  // then decides).
  create(templateOf("Notizen.md", folderType), std::nullopt, fp::mayAlreadyExist);
  EXPECT_EQ(count("mkdir"), 1);
  // Without the option an existing name is a collision on the server.
  EXPECT_TRUE(create(templateOf("Dokumente", folderType), std::nullopt).error);

  // The type alone rules a link out, and it gets a code of its own that differs from a failed
  // upload.
  EXPECT_TRUE(hasCode(create(templateOf("l", fp::ContentType::symbolicLink()), std::nullopt).error,
                      fp::ErrorCode::excludedFromSync));
  // A file without local contents has nothing to upload. It is refused and not created empty.
  EXPECT_TRUE(hasCode(create(templateOf("leer", fp::ContentType::data()), std::nullopt).error,
                      fp::ErrorCode::cannotSynchronize));
  const auto missing = create(templateOf("weg", fp::ContentType::data()), root / "does-not-exist");
  ASSERT_TRUE(missing.error);
  // A failure to read the local file keeps its system error. It is not turned into one of the
  // server codes.
  EXPECT_EQ(missing.error->domain, fp::Error::Domain::posix);

  // Asks for more than the server can store. The file is created all the same, and the field that
  // could not be served comes back as pending and not as an error.
  const auto file = create(templateOf("roh", fp::ContentType::data(), fp::ItemIdentifier("d104")),
                           writeLocal("roh", "abc"), 0, 7 | varnelcore::FileProviderFelder::tagData);
  ASSERT_TRUE(file.item) << file.error->describe();
  EXPECT_EQ(file.item->parentItemIdentifier().rawValue(), "d104");
  EXPECT_EQ(file.pending, varnelcore::FileProviderFelder::tagData);
  bool octet = false;
  for (const auto& r : server->requests()) {
    // The name has no extension to derive a type from, so the upload has to announce the general
    // binary type. The request is searched as text, so it does not matter which field holds it.
    if (r.value("path", "").ends_with("upload_init") && r.dump().find("application/octet-stream") != std::string::npos) octet = true;
  }
  EXPECT_TRUE(octet);
}

TEST_F(ExtensionTest, FolderOnTheThirdPageIsFound) {
  resetTo("empty");
  auto& fixture = *this;
  // With 200 entries a page the folders run o1000 to o1199, o1200 to o1399 and o1400 to o1449,
  // which puts o1420 on the third page.
  for (int i = 0; i < 450; ++i) {
    create(templateOf(fp::withNumber("o", 1000 + i), fp::ContentType::folder()), std::nullopt);
  }
  server->clear_requests();
  const auto found = fixture.create(templateOf("o1420", fp::ContentType::folder()), std::nullopt, fp::mayAlreadyExist);
  ASSERT_TRUE(found.item);
  EXPECT_EQ(found.item->filename(), "o1420");
  // The search has to go on through all three pages. Stopping after the first would miss the
  // folder and send a mkdir for a name that exists.
  EXPECT_EQ(count("ls"), 3);
  EXPECT_EQ(count("mkdir"), 0);
}

TEST_F(ExtensionTest, ModifyOrderRollBackAndConditions) {
  using F = varnelcore::FileProviderFelder;
  auto [item, e] = lookup(fp::ItemIdentifier("f107"));
  ASSERT_TRUE(item);
  // Move and rename where the rename fails: moved back, the rename's error.
  auto moved = fp::PlainItem::copyOf(*item);
  moved.parent = fp::ItemIdentifier("d100");
  moved.name = "Umbenannt.md";
  // The fault hits the rename alone, so the move can succeed and there is something to undo.
  server->inject_fault(Fault::status("rename", 409).error("exists"));
  const auto failed = modify(moved, item->itemVersion(), F::filename | F::parentItemIdentifier);
  EXPECT_TRUE(hasCode(failed.error, fp::ErrorCode::filenameCollision)) << (failed.error ? failed.error->describe() : "");
  // The failed call returns no item, so the parent is read from the server again. Without the move
  // back the item would stay in d100 although the host was told that the change failed.
  EXPECT_EQ(lookup(item->itemIdentifier()).first->parentItemIdentifier(), fp::ItemIdentifier::rootContainer());

  // Both at once succeed.
  const auto ok = modify(moved, item->itemVersion(), F::filename | F::parentItemIdentifier | F::tagData);
  ASSERT_TRUE(ok.item) << ok.error->describe();
  EXPECT_EQ(ok.item->filename(), "Umbenannt.md");
  EXPECT_EQ(ok.item->parentItemIdentifier().rawValue(), "d100");
  // Name and parent are applied and tagData is left over, so just that field is reported as
  // pending.
  EXPECT_EQ(ok.pending, F::tagData);

  // New contents: same id, new version, the checksum version as condition.
  server->clear_requests();
  // Kept as the base for two uploads. It is current for the first and outdated for the second,
  // because the first one replaces the contents.
  const auto v1 = ok.item->itemVersion();
  const auto changed = modify(*ok.item, v1, F::contents, writeLocal("c", "neuer Inhalt"));
  ASSERT_TRUE(changed.item) << changed.error->describe();
  EXPECT_EQ(changed.item->itemIdentifier(), item->itemIdentifier());
  EXPECT_NE(changed.item->itemVersion().contentVersion, v1.contentVersion);
  bool conditioned = false;
  for (const auto& r : server->requests()) {
    // The condition must travel with the request that completes the upload, since that is where
    // the new version takes effect. The bytes of the content version are looked for as text in the
    // recorded request.
    if (r.value("path", "").ends_with("upload_finalize") &&
        r.dump().find(std::string(v1.contentVersion.begin(), v1.contentVersion.end())) != std::string::npos) {
      conditioned = true;
    }
  }
  EXPECT_TRUE(conditioned);
  // A stale base version: the server refuses (412), cannot synchronize.
  EXPECT_TRUE(hasCode(modify(*ok.item, v1, F::contents, writeLocal("d", "x")).error, fp::ErrorCode::cannotSynchronize));
  // Only unserved fields: no change request, the item again, fields pending.
  server->clear_requests();
  const auto tags = modify(*changed.item, changed.item->itemVersion(), F::tagData);
  EXPECT_EQ(tags.pending, F::tagData);
  // Counts cannot be negative, so a sum of zero shows that none of the three kinds of request was
  // sent.
  EXPECT_EQ(count("rename") + count("mv") + count("upload_init"), 0);
  // Into the trash: deleted on the server, no item.
  auto trashed = fp::PlainItem::copyOf(*changed.item);
  trashed.parent = fp::ItemIdentifier::trashContainer();
  // The name changes together with the parent, but the item is about to be deleted. The rename
  // count below must stay at zero.
  trashed.name = "ignored";
  const auto gone = modify(trashed, changed.item->itemVersion(), F::parentItemIdentifier | F::filename);
  EXPECT_FALSE(gone.error);
  EXPECT_FALSE(gone.item);
  EXPECT_EQ(count("rename"), 0);
  EXPECT_TRUE(hasCode(lookup(item->itemIdentifier()).second, fp::ErrorCode::noSuchItem));
}

TEST_F(ExtensionTest, DeleteChecks) {
  auto [file, e] = lookup(fp::ItemIdentifier("f101"));
  ASSERT_TRUE(file);
  fp::ItemVersion stale = file->itemVersion();
  // One more character makes the content version differ from the server's while the other part
  // still matches. The removal must be refused so that contents the host has not seen are not
  // lost.
  stale.contentVersion.push_back('9');
  EXPECT_TRUE(hasCode(remove(file->itemIdentifier(), stale), fp::ErrorCode::deletionRejected));
  server->clear_requests();
  EXPECT_TRUE(hasCode(remove(fp::ItemIdentifier("d100"), {}), fp::ErrorCode::directoryNotEmpty));
  // A folder that is not to be removed recursively is listed once to see whether it is empty. With
  // the recursive option the same call goes through.
  EXPECT_EQ(count("ls"), 1);
  EXPECT_FALSE(remove(fp::ItemIdentifier("d100"), {}, fp::recursive));
  EXPECT_TRUE(hasCode(remove(fp::ItemIdentifier("zz"), {}), fp::ErrorCode::noSuchItem));

  // The check and the removal are one server step: the keychain is read once.
  const auto reads = countKeychainReads();
  for (const char* id : {"f107", "d104"}) {
    auto [item, error] = lookup(fp::ItemIdentifier(id));
    ASSERT_TRUE(item) << id;
    *reads = 0;
    EXPECT_FALSE(remove(item->itemIdentifier(), item->itemVersion(), fp::recursive)) << id;
    // Counted from the reset after the look-up, so the single read belongs to the removal. A
    // separate look-up for the version check would show as a second read.
    EXPECT_EQ(*reads, 1) << id;
  }
}

TEST_F(ExtensionTest, TokenAbsentExpiredReplaced) {
  // The token is removed while the extension keeps running. The next call must notice, so the
  // token may not be held from an earlier call.
  varnelcore::KeychainStore::deleteToken(baseUrl);
  EXPECT_TRUE(hasCode(lookup(fp::ItemIdentifier("f101")).second, fp::ErrorCode::notAuthenticated));
  varnelcore::KeychainStore::saveToken(token, baseUrl);
  EXPECT_TRUE(lookup(fp::ItemIdentifier("f101")).first);
  server->control("POST", "/tokens/expire", {{"token", token}});
  EXPECT_TRUE(hasCode(lookup(fp::ItemIdentifier("f101")).second, fp::ErrorCode::notAuthenticated));
  // A new token stored under the same address is picked up by the same extension object, with no
  // restart after the sign-in.
  varnelcore::KeychainStore::saveToken(server->token_for("anna@quillbank.test", "anna-passwort"), baseUrl);
  EXPECT_TRUE(lookup(fp::ItemIdentifier("f101")).first);
}

TEST_F(ExtensionTest, NoAppGroupEntryFailsEveryCallCleanly) {
  // An empty address is stored before the extension is built, because the constructor below sets
  // up the session. It must not fail there; the session gets the placeholder as its account.
  varnelcore::AppGroupStore::setBaseURL("", domain.identifier);
  ext = std::make_unique<FileProviderExtension>(domain);
  EXPECT_EQ(ext->session()->account, kPlaceholderBaseUrl);
  const auto err = lookup(fp::ItemIdentifier("f1")).second;
  ASSERT_TRUE(err);
  // Either code will do. What counts is that the call answers with an error the host understands.
  EXPECT_TRUE(err->is(fp::ErrorCode::serverUnreachable) || err->is(fp::ErrorCode::notAuthenticated));
}

TEST_F(ExtensionTest, CleanUpRemovesOldEntriesOnly) {
  const auto folder = ext->temporaryFolder();
  std::filesystem::create_directories(folder / "alt" / "x");
  std::filesystem::create_directories(folder / "neu");
  std::filesystem::create_directories(folder / ".versteckt");
  const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  // The times are set after the folders are made, because creating "x" inside "alt" would renew
  // the time of "alt". One second before the cutoff is old enough, and the entry goes with
  // everything in it.
  std::filesystem::last_write_time(folder / "alt", cutoff - std::chrono::seconds(1));
  // Exactly at the cutoff still counts as new, so the comparison has to be strict.
  std::filesystem::last_write_time(folder / "neu", cutoff);
  // Six hours old and so well past the cutoff, yet it stays: entries whose name starts with a dot
  // are left alone whatever their age.
  std::filesystem::last_write_time(folder / ".versteckt", cutoff - std::chrono::hours(5));
  removeOldTemporaryFiles(folder, cutoff);
  EXPECT_FALSE(std::filesystem::exists(folder / "alt"));
  EXPECT_TRUE(std::filesystem::exists(folder / "neu"));
  EXPECT_TRUE(std::filesystem::exists(folder / ".versteckt"));
}

}  // namespace
}  // namespace vqext::testing
