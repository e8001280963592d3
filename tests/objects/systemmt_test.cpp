// System methods: the kind of every built-in name and the load-time check of its argument's shape.
#include "objects/systemmt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "objects/definitions.h"
#include "objects/interface.h"

namespace {

using enum SystemMethod_Kind;

// Builds argument holders from shapes written as T (text), N (natural),
// B (bool), G (global), W C R K P (the Window, Control, Row, RGB and Pane
// interfaces) and (a,b) for pairs.
class ShapeTest : public testing::Test {
 protected:
  // Gives each interface name one fixture holder, so that shapes with W, C, R, K or P can pass.
  // The check compares a holder's address with the bindings made here, not its name.
  void SetUp() override {
    Run_BindInterfaceHolder("Window", &window);
    Run_BindInterfaceHolder("Control", &control);
    Run_BindInterfaceHolder("Row", &row);
    Run_BindInterfaceHolder("RGB", &rgb);
    Run_BindInterfaceHolder("Pane", &pane);
  }
  // Drops the bindings while the fixture's holders still exist, since members are destroyed only
  // after TearDown.
  void TearDown() override { Interface_Clear(); }

  // Interface letters give the fixture's own holders; the other parts are new and owned by built_.
  // The result stays valid as long as the fixture, and callers must not delete it.
  Holder* Build(const std::string& shape) {
    size_t at = 0;
    return Parse(shape, at);
  }
  // The shape with the component at `path` ("FS": Second of First) replaced by one of another kind.
  static std::string Spoil(const std::string& shape, const std::string& path) {
    // Each step must lead into a pair, since a letter has nothing to enter. For "((W,K),T)" and
    // "FS", F moves begin from 0 to 1, then S moves it to 2, past W to 3 and past the comma to 4.
    // End gives 5, so K is replaced and the result is "((W,T),T)".
    size_t begin = 0;
    for (char step : path) {
      begin += 1;   // into the pair
      if (step == 'S') begin = End(shape, begin) + 1;
    }
    size_t end = End(shape, begin);
    // Only a T becomes N; any other component, even a whole pair, becomes T, so the new kind
    // always differs from the old one.
    std::string replacement = shape.substr(begin, end - begin) == "T" ? "N" : "T";
    return shape.substr(0, begin) + replacement + shape.substr(end);
  }

  Holder window{"Window"}, control{"Control"}, row{"Row"}, rgb{"RGB"}, pane{"Pane"};

 private:
  // The end of the component that starts at `at`.
  static size_t End(const std::string& shape, size_t at) {
    // The depth is tested after the character is read, so a letter ends at once with depth 0,
    // while a pair runs on to its matching bracket: from 0, "(N,N)" ends at 5.
    int depth = 0;
    do {
      if (shape[at] == '(') ++depth;
      if (shape[at] == ')') --depth;
      ++at;
    } while (depth > 0);
    return at;
  }
  // Recursive descent over one shared position: each call consumes exactly its own component. The
  // shape must be well formed, because commas and closing brackets are skipped unread.
  Holder* Parse(const std::string& shape, size_t& at) {
    char c = shape[at++];
    if (c == '(') {
      Holder* first = Parse(shape, at);
      ++at;   // ','
      Holder* second = Parse(shape, at);
      ++at;   // ')'
      return Keep(std::make_unique<BuildHolder>("pair", first, second));
    }
    switch (c) {
      case 'T': return Keep(std::make_unique<StringHolder>("#string"));
      case 'N': return Keep(std::make_unique<ConstantHolder>("#natural"));
      case 'B': return Keep(std::make_unique<BoolHolder>("#bool"));
      case 'G': return Keep(std::make_unique<GlobalHolder>("#global"));
      case 'W': return &window;
      case 'C': return &control;
      case 'R': return &row;
      case 'K': return &rgb;
      case 'P': return &pane;
    }
    ADD_FAILURE() << "bad shape " << shape;
    return nullptr;
  }
  // Pairs are built from raw pointers to their parts. When built_ grows it moves the unique_ptrs
  // and not the holders, so pointers handed out earlier stay valid.
  Holder* Keep(std::unique_ptr<Holder> holder) {
    built_.push_back(std::move(holder));
    return built_.back().get();
  }

  // Declared after the interface holders and so destroyed before them, as built pairs may point to
  // those.
  std::vector<std::unique_ptr<Holder>> built_;
};

struct Step {
  const char* path;
  // What the check returns when this component is the first that differs. The constructor's
  // message ends with the same number: "F" of Window::Close has 109 and stops with "Error
  // #6sy109".
  int line;
};

// One shape with the names that must take it. The steps cover every component, pairs included; the
// empty path stands for the whole argument.
struct Rule {
  std::vector<const char*> names;
  const char* shape;
  std::vector<Step> steps;   // in the order they are tested
};

// A pair is tested before its parts, but the second part may come before the first:
// LowFile::TransformImage and Gui::ToolTip test "S" before "F". The numbers rise in the tested
// order within each rule.
const Rule kRules[] = {
    {{"LowFile::Delete", "LowFile::Create", "LowFile::Truncate", "LowFile::CreateDirectory", "Screen::Execute",
      "Run::Backup", "Run::Restore", "Toolkit::PutToClipboard", "Toolkit::AppendToClipboard", "Gui::PrinterMode2",
      "Server::Write", "Run::ShowEphemeralAlert"},
     "T",
     {{"", 36}}},
    {{"Run::ShowSystemTrayIconMessage", "LowFile::Write", "LowFile::Rename"},
     "(T,T)",
     {{"", 39}, {"F", 40}, {"S", 41}}},
    {{"LowFile::TransformImage"},
     "((((T,T),N),N),N)",
     {{"", 46}, {"S", 47}, {"F", 48}, {"FS", 49}, {"FF", 50}, {"FFS", 51}, {"FFF", 52}, {"FFFS", 53}, {"FFFF", 54}}},
    {{"Gui::Start"},
     "(W,(((N,N),(N,N)),N))",
     {{"", 56}, {"F", 60}, {"S", 64}, {"SF", 65}, {"SFF", 66}, {"SFFF", 67}, {"SFFS", 68}, {"SFS", 69}, {"SFSF", 70},
      {"SFSS", 71}, {"SS", 72}}},
    {{"Gui::ToolTip"},
     "(((N,N),T),C)",
     {{"", 74}, {"S", 78}, {"F", 82}, {"FS", 83}, {"FF", 84}, {"FFF", 85}, {"FFS", 86}}},
    {{"Gui::Focus", "Control::SelectAll", "Control::ClearFormat", "Control::PasteAsPlainText"}, "C", {{"", 92}}},
    {{"Window::Activate", "Gui::Stop"}, "W", {{"", 100}}},
    {{"Window::Close", "Window::Grab"}, "(W,T)", {{"", 105}, {"F", 109}, {"S", 113}}},
    {{"Window::GetColor"}, "((W,K),T)", {{"", 115}, {"F", 116}, {"FF", 120}, {"FS", 121}, {"S", 125}}},
    {{"Control::Postpone", "Control::SetCurrentFont", "Control::SetCurrentForeground", "Control::SetCurrentBackground",
      "Control::SetCurrentAlignment", "Control::SetCurrentAnchorHref", "Control::SetCurrentListStyle",
      "Control::InsertImage"},
     "(C,T)",
     {{"", 133}, {"F", 137}, {"S", 141}}},
    {{"Control::Edit", "Control::SetCurrentIndent1"}, "(C,N)", {{"", 143}, {"F", 147}, {"S", 151}}},
    {{"Control::GoTo"}, "((C,R),N)", {{"", 153}, {"F", 154}, {"FF", 158}, {"FS", 159}, {"S", 163}}},
    {{"Control::Find"}, "((C,T),N)", {{"", 165}, {"F", 166}, {"FF", 170}, {"FS", 174}, {"S", 175}}},
    {{"Model::GoTo"}, "((R,R),N)", {{"", 177}, {"F", 178}, {"FF", 182}, {"FS", 183}, {"S", 187}}},
    {{"Screen::InputFileName", "Screen::MultiInputFileName"},
     "(((((B,T),T),T),T),T)",
     {{"", 190}, {"F", 191}, {"FF", 192}, {"FFF", 193}, {"FFFF", 194}, {"FFFFF", 195}, {"FFFFS", 196}, {"FFFS", 197},
      {"FFS", 198}, {"FS", 199}, {"S", 200}}},
    {{"Gui::Print2"}, "P", {{"", 202}}},
    {{"Toolkit::Exit", "Run::Reset", "Toolkit::Beep", "Run::Dump", "Screen::EnterWhatsThis", "Screen::ShowRootDetail",
      "Run::CollectGarbage", "LowFile::Rescan", "Client::ConnectAll", "Client::DisconnectAll", "Client::GoOffline",
      "Client::GoOnline", "Gui::Print", "Screen::PageSetup", "Gui::ScreenMode", "Gui::PrinterMode", "Gui::PreviewMode",
      "Gui::PdfPreviewMode", "Run::ResetAndRestartOnExit", "Run::ReportErrorOnExit", "Run::RequestPosition",
      "Window::AbortClose", "Server::Close"},
     "G",
     {{"", 221}}},
};

TEST_F(ShapeTest, EachNameAcceptsItsShapeAndNamesTheFirstComponentThatDiffers) {
  for (const Rule& rule : kRules) {
    for (const char* name : rule.names) {
      SCOPED_TRACE(name);
      EXPECT_EQ(0, SystemMethod_CheckShape(name, Build(rule.shape)));
      // One component is wrong at a time. Spoiling a pair removes its parts too, and the pair's
      // own number must come back: for Window::GetColor, "F" gives "(T,T)" and 116, not the 120 of
      // its inner W.
      for (const Step& step : rule.steps) {
        std::string spoilt = Spoil(rule.shape, step.path);
        EXPECT_EQ(step.line, SystemMethod_CheckShape(name, Build(spoilt))) << spoilt;
      }
    }
  }
}

TEST_F(ShapeTest, InterfacesMatchByIdentityWithTheBindingInForce) {
  // Has the name of the bound holder but another address, so it is refused until it is bound
  // itself.
  Holder impostor("Window");
  EXPECT_EQ(100, SystemMethod_CheckShape("Window::Activate", &impostor));
  EXPECT_EQ(100, SystemMethod_CheckShape("Window::Activate", &control));
  Interface_Clear();   // nothing exported: an interface test can never pass
  EXPECT_EQ(100, SystemMethod_CheckShape("Window::Activate", &window));
  Run_BindInterfaceHolder("Window", &impostor);
  EXPECT_EQ(0, SystemMethod_CheckShape("Window::Activate", &impostor));
}

TEST_F(ShapeTest, NamesOutsideTheChecksPassWithAnyHolder) {
  // The first two names share their kind with LowFile::TransformImage, whose shape is checked, yet
  // theirs is not: a kind does not tell whether the argument is tested. Names must match exactly,
  // so a lower-case letter or a trailing space takes Run::Reset out of the check.
  const char* names[] = {"LowFile::PrintHtmlToPdf", "Screen::InputSignature", "Row::GoTo", "Run::ShowEphemeralMessage",
                         "run::Reset", "Run::Reset ", "", "Zuv::Anything"};
  for (const char* name : names) {
    for (const char* shape : {"T", "G", "(T,(N,W))"}) {
      EXPECT_EQ(0, SystemMethod_CheckShape(name, Build(shape))) << name << " " << shape;
    }
  }
  // Ten characters and a NUL make 11. Cut at the NUL, the name would be Run::Reset and the T
  // argument would give 221.
  EXPECT_EQ(0, SystemMethod_CheckShape(std::string("Run::Reset\0", 11), Build("T")));   // the length counts
}

TEST_F(ShapeTest, TheConstructorStopsTheLoadAtTheFailingTest) {
  Holder* argument = Build("(W,T)");
  SystemMethod close(argument, "Window::Close", "7");
  EXPECT_EQ(argument, close.Domain());
  EXPECT_EQ("Window::Close", close.SystemName());
  EXPECT_EQ("7", close.GetName());
  // This object and the next need no expectation: a failed check ends the process, so getting past
  // them is the proof.
  SystemMethod reset(Build("G"), "Run::Reset", "8");
  SystemMethod unknown(Build("T"), "Zuv::Anything", "9");
  // A death assertion runs its statement in a child process, so the test itself goes on. Both
  // parts are wrong here, and the number is that of the part tested first, 109 and not 113.
  EXPECT_DEATH(SystemMethod(Build("(T,W)"), "Window::Close", "7"), "Error #6sy109");
  EXPECT_DEATH(SystemMethod(Build("((N,N),W)"), "Gui::ToolTip", "7"), "Error #6sy78");   // before the first component
  EXPECT_DEATH(SystemMethod(Build("T"), "Run::Reset", "7"), "Error #6sy221");
}

TEST(SystemMethodKindTest, EveryNameHasTheKindOfItsAction) {
  struct Case {
    const char* name;
    SystemMethod_Kind kind;
  };
  // One kind can cover several shapes: kClose has Window::Close with (W,T) and
  // Control::InsertImage with (C,T). A name that matches nothing exactly gives kDummy.
  const Case cases[] = {
      {"LowFile::Write", kWriteRename},
      {"Run::ShowSystemTrayIconMessage", kWriteRename},
      {"LowFile::TransformImage", kTransformImage},
      {"LowFile::PrintHtmlToPdf", kTransformImage},
      {"Screen::InputSignature", kTransformImage},
      {"LowFile::Delete", kLowFile},
      {"Run::ShowEphemeralAlert", kLowFile},
      {"Server::Write", kLowFile},
      {"Run::Reset", kSimple},
      {"Server::Close", kSimple},
      {"Gui::Start", kStart},
      {"Gui::ToolTip", kToolTip},
      {"Gui::Focus", kGui},
      {"Gui::Stop", kGui},
      {"Window::Close", kClose},
      {"Control::InsertImage", kClose},
      {"Gui::Print", kPrint},
      {"Gui::Print2", kPrint},
      {"Control::SetCurrentIndent1", kEdit},
      {"Control::Find", kFind},
      {"Control::GoTo", kGoTo},
      {"Model::GoTo", kGoTo},
      {"Window::GetColor", kGetColor},
      {"Screen::MultiInputFileName", kInputFileName},
      {"Row::GoTo", kDummy},
      {"Run::ShowEphemeralMessage", kDummy},
      {"gui::Start", kDummy},
      {"Gui::Start ", kDummy},
      {"", kDummy},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, SystemMethod_FindKind(c.name)) << c.name;
}

}  // namespace
