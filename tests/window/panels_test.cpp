// The panels driven through ImGui with synthetic mouse and keyboard input, asserting what reaches
// MainApp. Item positions are found by hovering, so the tests follow the layout instead of fixing it.
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "main_app.h"
#include "panels.h"
#include "style.h"

namespace {

// Positions in ImGui's KeysDown array. They take effect only through the KeyMap entries set in the
// harness.
constexpr int kEnterKey = 13;
constexpr int kEscapeKey = 27;

// A worker that never reports anything. Tests that need a worker message pass it to
// MainApp::handle_batch themselves.
struct FakeRun : RunHandle {
  std::vector<WorkerMsg> take_waiting() override { return {}; }
  void request_stop() override { ++stops; }
  int stops = 0;
};

// Plays both service interfaces, so one object serves MainApp and the window state. Calls are
// recorded in plain members for the tests to compare, and the answers come from members that a
// test can change between frames.
struct FakeServices : RunServices, WindowServices {
  std::vector<ArchiveEntry> list_battles(const Settings&) override {
    ++listings;
    return entries;
  }
  // Succeeds for any entry and fills in only the index and the alias; the rest of the slot keeps
  // its defaults.
  Result<BattleSlot> load_battle(const ArchiveEntry& entry) override {
    BattleSlot slot;
    slot.index = entry.index;
    slot.alias = entry.alias;
    return slot;
  }
  Result<void> set_alias(const ArchiveEntry& entry, const std::string& alias) override {
    // Recorded as index, colon, text, so a single comparison covers both the battle and the alias.
    // A cleared alias of battle 1 reads "1:".
    aliases.push_back(std::to_string(entry.index) + ":" + alias);
    return {};
  }
  void save_settings(const Settings& settings) override { saved.push_back(settings); }
  void set_gain(float) override {}
  Result<std::unique_ptr<SoundHandle>> start_sound(const std::string&) override { return Error("no sound here"); }
  std::unique_ptr<RunHandle> start_run(const Settings&) override { return std::make_unique<FakeRun>(); }

  std::vector<CaptureDeviceInfo> list_capture_devices() override { return devices; }
  std::vector<std::string> list_sound_devices() override {
    ++sound_listings;
    return {"USB Capture Audio"};
  }
  void start_folder_picker() override {}
  bool picker_open() const override { return false; }
  // The exchange gives an answer out once and leaves nothing behind. Otherwise each further frame
  // would receive the same folder again and the counts of saves would grow with the number of
  // frames.
  std::optional<platform::FolderPicker::Answer> take_picker_answer() override { return std::exchange(picker_answer, std::nullopt); }
  bool open_link() override {
    // Counted before the result is known, so a refused opening counts as an attempt too.
    ++links;
    return link_opens;
  }
  std::string link_address() const override { return "README.md"; }
  std::optional<RgbBitmap> take_preview() override { return std::nullopt; }

  std::vector<ArchiveEntry> entries;
  std::vector<CaptureDeviceInfo> devices;
  std::vector<std::string> aliases;
  std::vector<Settings> saved;
  std::optional<platform::FolderPicker::Answer> picker_answer;
  int listings = 0;
  int links = 0;
  int sound_listings = 0;
  bool link_opens = true;
};

// Runs the real panel layout without a window or a renderer. Each test gets its own ImGui context,
// app and fake services. Tests change the input state or the services and then call frame(), since
// nothing is laid out or noticed between frames.
class PanelHarness : public ::testing::Test {
 protected:
  PanelHarness() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor saves window settings, so no layout carries over
    // from one test to another.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1080.0f, 820.0f);
    // ImGui measures time by this value alone, so each frame() counts as 1/60 s however long it
    // really takes.
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    ImFont* font = io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels builds the font atlas, which ImGui needs before the first NewFrame.
    // The pixels themselves are not used.
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    style::apply_style(ImGui::GetStyle());
    // In place before MainApp is built. Battle 1 has a result and battle 2 has none; the tests
    // refer to both by index.
    services.entries = {{"battle_0001.json", ResultKind::Win, std::nullopt, BattleMode::Rank, BattleFormat::Single, 1},
                        {"battle_0002.json", std::nullopt, std::nullopt, BattleMode::Casual, BattleFormat::Double, 2}};
    app = std::make_unique<MainApp>(services, Settings{});
    // The state refers to the app, so the app has to exist first. One default font fills all seven
    // slots, which means text is measured and drawn with the same widths throughout.
    state = std::make_unique<WindowState>(WindowState{*app, services, Fonts{font, font, font, font, font, font, font}});
    app->drain_messages();
  }
  ~PanelHarness() override {
    // The state goes before the app it refers to, and the ImGui context goes last. The services
    // are a member and so outlive this body.
    state.reset();
    app.reset();
    ImGui::DestroyContext();
  }

  void frame() {
    ImGui::NewFrame();
    panels::lay_out(*state);
    ImGui::Render();
  }
  void frames(int count) {
    for (int i = 0; i < count; ++i) frame();
  }
  // The frame makes the new position count; setting it alone changes nothing in the layout.
  void mouse_to(ImVec2 position) {
    ImGui::GetIO().MousePos = position;
    frame();
  }
  // ImGui reads the button state once per frame, so press and release need a frame each or the
  // click would be lost. The second frame after the release lets the panels draw what the click
  // changed.
  void click(ImVec2 position) {
    mouse_to(position);
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frames(2);
  }
  void press_key(int key) {
    ImGui::GetIO().KeysDown[key] = true;
    frame();
    ImGui::GetIO().KeysDown[key] = false;
    frame();
  }
  void press_enter() { press_key(kEnterKey); }
  // The characters wait in ImGui's queue and go to the active field in the next frame, so the
  // field must be clicked first.
  void type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
  }

  // The first window whose name starts with the prefix (child windows carry their parent's name).
  static ImGuiWindow* window_named(const std::string& prefix) {
    // A window appears in this list once it has been laid out, so at least one frame must have
    // shown it; before that the result is null.
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      if (std::string(window->Name).rfind(prefix, 0) == 0) return window;
    return nullptr;
  }
  // Moves the mouse down a column of the window until the item is under it.
  std::optional<ImVec2> find_item(const std::string& window_prefix, const char* label, float x_offset) {
    ImGuiWindow* window = window_named(window_prefix);
    if (window == nullptr) return std::nullopt;
    // The id is a hash of the label and the window's id stack. This finds items placed directly in
    // the window, but not those inside a further PushID.
    const ImGuiID id = window->GetID(label);
    const float x = window->DC.CursorStartPos.x + x_offset;
    // The steps of 3 pixels must stay smaller than the height of any item looked for, or the scan
    // could jump over it.
    for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 3.0f) {
      mouse_to(ImVec2(x, y));
      // The value belongs to the frame before, thus to the previous mouse position. An item first
      // touched at y is reported at y + 3, one step further in.
      if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == id) return ImVec2(x, y);
    }
    return std::nullopt;
  }
  std::optional<ImVec2> find_alias_field() {
    // Skips the label and the gap after it, then goes 30 pixels into the field. The text size
    // needs ImGui's current font, so a frame must have run before.
    return find_item("##archive_detail", "##alias", ImGui::CalcTextSize("별칭").x + ImGui::GetStyle().ItemSpacing.x + 30.0f);
  }
  void open_archive_battle(std::uint32_t index) {
    app->show_archive_tab(true);
    // The tab is drawn once before the battle is opened and once after, so the detail window
    // exists when the caller searches it. An index that no entry has opens nothing.
    frame();
    for (const auto& entry : services.entries)
      if (entry.index == index) app->open_archive_battle(entry.path);
    frame();
  }

  FakeServices services;
  std::unique_ptr<MainApp> app;
  std::unique_ptr<WindowState> state;
};

TEST_F(PanelHarness, EnterInTheAliasFieldCommits) {
  open_archive_battle(1);
  const auto field = find_alias_field();
  ASSERT_TRUE(field.has_value());
  click(*field);
  type("final");
  press_enter();
  // Comparing the whole list also rules out a second commit.
  EXPECT_EQ(services.aliases, (std::vector<std::string>{"1:final"}));
}

TEST_F(PanelHarness, ClickingAwayAfterTypingCommitsNothing) {
  open_archive_battle(1);
  const auto field = find_alias_field();
  ASSERT_TRUE(field.has_value());
  click(*field);
  type("draft");
  frames(2);
  // A point outside the field, so the click takes the focus away from it.
  click(ImVec2(700.0f, 600.0f));
  frames(2);
  EXPECT_TRUE(services.aliases.empty());
  EXPECT_EQ(app->alias_buffer(), "draft") << "the edited text stays in the field";
}

TEST_F(PanelHarness, ClearButtonEmptiesAndCommitsInOneClick) {
  services.entries[0].alias = "old";
  app->refresh_archive();
  open_archive_battle(1);
  const auto field = find_alias_field();
  ASSERT_TRUE(field.has_value());
  // find_item adds the start of the content again, so that is subtracted here. The result is a
  // column 240 pixels to the right of the point found in the field.
  const float clear_offset = field->x - window_named("##archive_detail")->DC.CursorStartPos.x + 240.0f;
  const auto button = find_item("##archive_detail", "지우기", clear_offset);
  ASSERT_TRUE(button.has_value());
  click(*button);
  EXPECT_EQ(services.aliases, (std::vector<std::string>{"1:"}));
  EXPECT_TRUE(app->alias_buffer().empty());
}

TEST_F(PanelHarness, ClickingARowOpensThatBattle) {
  app->show_archive_tab(true);
  frames(2);
  // ImGui names a child window after its parent, a slash, its own name and an id. The prefix
  // leaves out the id.
  ImGuiWindow* list = window_named("##archive_list/archive_list");
  ASSERT_NE(list, nullptr);
  // Newest first: battle 2 is the first row, battle 1 the second.
  const ImGuiID second_row = [&] {
    // Repeats the id nesting of the list, where each row is labelled "row" under its position
    // counted from 0; the second row is therefore 1. The entry is popped again so that the
    // window's own stack is unchanged.
    list->IDStack.push_back(list->GetID(1));
    const ImGuiID id = list->GetID("row");
    list->IDStack.pop_back();
    return id;
  }();
  std::optional<ImVec2> row;
  // Ends at the first hit or after 200 pixels, which is enough for two rows.
  for (float y = list->Pos.y; y < list->Pos.y + 200.0f && !row; y += 3.0f) {
    mouse_to(ImVec2(list->Pos.x + 40.0f, y));
    if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == second_row) row = ImVec2(list->Pos.x + 40.0f, y);
  }
  ASSERT_TRUE(row.has_value());
  click(*row);
  EXPECT_EQ(app->selected_archive(), std::filesystem::path("battle_0001.json"));
  ASSERT_TRUE(app->shown_battle().has_value());
  EXPECT_EQ(app->shown_battle()->index, 1u);
}

TEST_F(PanelHarness, SettingsRowsAreDisabledWhileAWorkerExists) {
  services.devices = {{"/dev/video0", "First card"}, {"/dev/video2", "Second card"}};
  app->show_settings(true);
  frames(3);
  const float combo_offset = ImGui::CalcTextSize("화면 장치").x + ImGui::GetStyle().ItemSpacing.x + 30.0f;
  const auto combo = find_item("##top/settings", "##capture_device", combo_offset);
  ASSERT_TRUE(combo.has_value());
  // ImGui names a combo's popup after the combo itself.
  const ImGuiID popup = ImHashStr("##ComboPopup", 0, window_named("##top/settings")->GetID("##capture_device"));

  // start_run of the fake services supplies the worker, which stays until a Stopped message is
  // handled.
  app->start();
  click(*combo);
  EXPECT_FALSE(ImGui::IsPopupOpen(popup, 0)) << "the combo box must not open during a run";
  EXPECT_TRUE(services.saved.empty());

  // The same click without a worker does open it, so the position was right.
  app->handle_batch({WorkerMsg{WorkerMsg::Stopped{}}});
  click(*combo);
  EXPECT_TRUE(ImGui::IsPopupOpen(popup, 0));
}

TEST_F(PanelHarness, LogToggleFlipsAndSavesAndIsAbsentOnTheArchiveTab) {
  frames(2);
  // The header's controls sit at the right end of its row: scan the row from the right.
  ImGuiWindow* top = window_named("##top");
  ASSERT_NE(top, nullptr);
  const ImGuiID log_id = top->GetID("로그");
  std::optional<ImVec2> found;
  // Steps of 6 pixels have to be narrower than the control. The height, 14 pixels below the start
  // of the content, lies within the header row.
  for (float x = top->Size.x - 20.0f; x > top->Size.x / 2.0f && !found; x -= 6.0f) {
    mouse_to(ImVec2(x, top->DC.CursorStartPos.y + 14.0f));
    if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == log_id) found = ImVec2(x, top->DC.CursorStartPos.y + 14.0f);
  }
  ASSERT_TRUE(found.has_value());
  click(*found);
  // One click means one save, and the saved copy must agree with the app's own settings.
  ASSERT_EQ(services.saved.size(), 1u);
  EXPECT_FALSE(services.saved[0].log);
  EXPECT_FALSE(app->settings().log);

  app->show_archive_tab(true);
  frames(2);
  bool seen = false;
  // Covers the same stretch as the search above but goes on to its end, because absence is only
  // shown by the whole scan.
  for (float x = top->Size.x - 20.0f; x > top->Size.x / 2.0f; x -= 6.0f) {
    mouse_to(ImVec2(x, top->DC.CursorStartPos.y + 14.0f));
    seen = seen || ImGui::GetCurrentContext()->HoveredIdPreviousFrame == log_id;
  }
  EXPECT_FALSE(seen);
}

TEST_F(PanelHarness, PickedFolderIsStoredSavedAndListedUnlessItIsNoText) {
  struct Case {
    std::optional<std::string> folder;
    std::string out_dir;  // afterwards
    std::size_t saves;
  };
  const std::vector<Case> cases = {
      {std::string("/tmp/a b/$(id)"), "/tmp/a b/$(id)", 1},
      {std::string("/tmp/bad\xff\xfename"), "battle_logs", 0},  // not UTF-8: refused, nothing saved
      {std::nullopt, "battle_logs", 0},                             // cancelled
  };
  for (const auto& c : cases) {
    app->set_out_dir("battle_logs");
    // Cleared after the folder is set back, so that only saves caused by the picker's answer are
    // counted. The listings are compared with a starting value for the same reason.
    services.saved.clear();
    const int listings_before = services.listings;
    services.picker_answer = platform::FolderPicker::Answer{c.folder, std::nullopt};
    frames(2);
    EXPECT_EQ(app->settings().out_dir, c.out_dir);
    EXPECT_EQ(services.saved.size(), c.saves);
    // An accepted folder gives one save and one new listing; a refused or cancelled one gives
    // neither.
    EXPECT_EQ(services.listings - listings_before, static_cast<int>(c.saves)) << "the archive follows the new folder";
  }
}

TEST_F(PanelHarness, SoundDeviceNamesAreReadOnceAsTheirListOpens) {
  app->show_settings(true);
  frames(3);
  const float combo_offset = ImGui::CalcTextSize("소리 장치").x + ImGui::GetStyle().ItemSpacing.x + 30.0f;
  const auto combo = find_item("##top/settings", "##sound_device", combo_offset);
  ASSERT_TRUE(combo.has_value());
  click(*combo);
  // Ten more frames with the list open: reading the devices in each frame would raise the count
  // far above 1.
  frames(10);
  EXPECT_EQ(services.sound_listings, 1);
  click(ImVec2(700.0f, 600.0f));  // closes the list
  click(*combo);
  EXPECT_EQ(services.sound_listings, 2) << "opening the list again reads the devices anew";
}

TEST_F(PanelHarness, HeaderEndsAtTheRightEdgeOnBothTabs) {
  frames(2);
  ImGuiWindow* top = window_named("##top");
  ASSERT_NE(top, nullptr);
  const ImGuiID settings_id = top->GetID("설정");
  // The rightmost point of the row where "설정" answers the mouse (a selectable answers half an item
  // spacing beyond its text).
  auto right_end = [&]() -> std::optional<float> {
    const float y = top->DC.CursorStartPos.y + 14.0f;
    // Going from the right edge in single pixels makes the first hit the outermost one, exact
    // enough to compare with the edge of the content.
    for (float x = top->Pos.x + top->Size.x - 1.0f; x > top->Size.x / 2.0f; x -= 1.0f) {
      mouse_to(ImVec2(x, y));
      frame();  // the hovered item is known one frame later
      if (ImGui::GetCurrentContext()->HoveredIdPreviousFrame == settings_id) return x;
    }
    return std::nullopt;
  };
  const float content_right = top->Pos.x + top->Size.x - top->WindowPadding.x;
  std::vector<float> ends;
  for (bool archive : {false, true}) {
    app->show_archive_tab(archive);
    frames(2);
    const auto end = right_end();
    ASSERT_TRUE(end.has_value());
    EXPECT_GE(*end, content_right) << (archive ? "archive tab" : "live tab");
    // The answering area may reach past the content edge by half a spacing; the limit of a full
    // one leaves room for rounding.
    EXPECT_LE(*end, content_right + ImGui::GetStyle().ItemSpacing.x) << (archive ? "archive tab" : "live tab");
    ends.push_back(*end);
  }
  // Both scans visit the same positions, so the floats can be compared exactly.
  EXPECT_EQ(ends[0], ends[1]) << "the controls stay put when the tab changes";
}

TEST_F(PanelHarness, ALinkThatCannotOpenSaysSo) {
  frames(2);
  ImGuiWindow* top = window_named("##top");
  ASSERT_NE(top, nullptr);
  // The link is the only part of the credit line, below the header row, with a tooltip.
  std::optional<ImVec2> link;
  const float below_header = top->DC.CursorStartPos.y + 40.0f;
  for (float y = below_header; y < below_header + 30.0f && !link; y += 3.0f)
    for (float x = top->Pos.x + top->Size.x - 20.0f; x > top->Size.x / 2.0f && !link; x -= 4.0f) {
      mouse_to(ImVec2(x, y));
      ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
      // The tooltip window stays in ImGui's list after its first use, so finding it is not enough;
      // Active tells whether it was drawn in this frame.
      if (tooltip != nullptr && tooltip->Active) link = ImVec2(x, y);
    }
  ASSERT_TRUE(link.has_value());
  // The search only hovers, so the flag can wait until here. The click must lead to exactly one
  // attempt.
  services.link_opens = false;
  click(*link);
  EXPECT_EQ(services.links, 1);
  EXPECT_TRUE(state->link_message.has_value()) << "the user is told that nothing opened";
}

TEST_F(PanelHarness, EscapeClosesAnOpenDeviceList) {
  app->show_settings(true);
  frames(3);
  ImGuiWindow* settings = window_named("##top/settings");
  ASSERT_NE(settings, nullptr);
  // Both lists are tried in one context, so the first must really be closed before the second can
  // be found and clicked.
  for (const char* name : {"##capture_device", "##sound_device"}) {
    const float offset = 110.0f;
    const auto combo = find_item("##top/settings", name, offset);
    ASSERT_TRUE(combo.has_value()) << name;
    const ImGuiID popup = ImHashStr("##ComboPopup", 0, settings->GetID(name));
    click(*combo);
    // Without this check a list that never opened would pass as closed by Escape.
    ASSERT_TRUE(ImGui::IsPopupOpen(popup, 0)) << name;
    press_key(kEscapeKey);
    EXPECT_FALSE(ImGui::IsPopupOpen(popup, 0)) << name;
  }
}

}  // namespace
