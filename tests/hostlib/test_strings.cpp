// TStrings and TStringList.
#include <functional>

#include "hostlib_test_util.h"

namespace kest {
namespace {

using test::ErrorOf;
using test::TEventLog;

// Reads the list through Count and Get alone, so a comparison with a V checks what a caller sees
// and not how the lines are stored.
std::vector<std::string> Lines(const TStrings& L) {
  std::vector<std::string> R;
  for (int32_t I = 0; I < L.Count(); ++I) R.push_back(L.Get(I));
  return R;
}

using V = std::vector<std::string>;

TEST(StringList, AddInsertDeleteExchangeMove) {
  TStringList L;
  EXPECT_EQ(L.Add("b"), 0);
  EXPECT_EQ(L.Add("d"), 1);
  L.Insert(0, "a");
  // The first insert has moved b and d to 1 and 2, so index 2 lands between them.
  L.Insert(2, "c");
  L.Insert(4, "e");  // at Count: appends
  EXPECT_EQ(Lines(L), (V{"a", "b", "c", "d", "e"}));
  L.Delete(1);
  EXPECT_EQ(Lines(L), (V{"a", "c", "d", "e"}));
  L.Exchange(0, 3);
  EXPECT_EQ(Lines(L), (V{"e", "c", "d", "a"}));
  // Move takes the line out first and then counts the target in the shortened list: without e the
  // rest is c, d, a, and e goes in at 2, which gives c, d, e, a.
  L.Move(0, 2);
  EXPECT_EQ(Lines(L), (V{"c", "d", "e", "a"}));
  L.Move(3, 0);
  EXPECT_EQ(Lines(L), (V{"a", "c", "d", "e"}));
  L.Append("f");
  L.Put(0, "A");
  EXPECT_EQ(Lines(L), (V{"A", "c", "d", "e", "f"}));
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
}

TEST(StringList, IndexErrors) {
  TStringList L;
  L.Add("x");
  // The list holds one line, so index 0 is valid and the number in the message has to be the
  // rejected index: Exchange(0, 1) reports 1. Insert also accepts Count itself, so its first
  // failing index above the range is 2.
  struct Case {
    std::function<void()> Body;
    std::string Error;
  };
  const Case Cases[] = {
      {[&] { L.Get(1); }, "EStringListError: List index out of bounds (1)"},
      {[&] { L.Get(-1); }, "EStringListError: List index out of bounds (-1)"},
      {[&] { L.Put(5, "y"); }, "EStringListError: List index out of bounds (5)"},
      {[&] { L.Delete(1); }, "EStringListError: List index out of bounds (1)"},
      {[&] { L.Insert(2, "y"); }, "EStringListError: List index out of bounds (2)"},
      {[&] { L.Insert(-1, "y"); }, "EStringListError: List index out of bounds (-1)"},
      {[&] { L.Exchange(0, 1); }, "EStringListError: List index out of bounds (1)"},
      {[&] { L.Move(0, 3); }, "EStringListError: List index out of bounds (3)"},
      {[&] { L.GetObject(1); }, "EStringListError: List index out of bounds (1)"},
      {[&] { L.PutObject(1, nullptr); }, "EStringListError: List index out of bounds (1)"},
      {[&] { L.Names(4); }, "EStringListError: List index out of bounds (4)"},
  };
  for (const Case& K : Cases) EXPECT_EQ(ErrorOf(K.Body), K.Error);
  // None of the failed calls may leave a partial change behind, not even Exchange and Move, whose
  // first index was valid.
  EXPECT_EQ(Lines(L), (V{"x"}));
}

TEST(StringList, IndexOfIgnoresCaseUnlessCaseSensitive) {
  TStringList L;
  L.SetCommaText("Apple,banana,APPLE");
  EXPECT_EQ(L.IndexOf("apple"), 0);
  EXPECT_EQ(L.IndexOf("BANANA"), 1);
  EXPECT_EQ(L.IndexOf("cherry"), -1);
  // The switch acts on the lookup and leaves the lines alone: APPLE now passes over Apple at 0 and
  // matches at 2, and apple matches nothing.
  L.SetCaseSensitive(true);
  EXPECT_EQ(L.IndexOf("APPLE"), 2);
  EXPECT_EQ(L.IndexOf("apple"), -1);
}

TEST(StringList, ObjectsTravelWithTheirLines) {
  TStringList L;
  TComponent A, B;
  L.AddObject("a", &A);
  L.InsertObject(0, "b", &B);
  EXPECT_EQ(L.GetObject(0), &B);
  EXPECT_EQ(L.IndexOfObject(&A), 1);
  // Both lines carry an object, so a search for null has no line to match.
  EXPECT_EQ(L.IndexOfObject(nullptr), -1);
  // Sorting swaps the two lines, so A has to move from index 1 to 0 together with its text.
  L.SetSorted(true);
  EXPECT_EQ(L.GetObject(0), &A);
  TStringList Copy;
  Copy.Assign(&L);
  EXPECT_EQ(Copy.GetObject(1), &B);
  // Exchange is accepted while the list is sorted, unlike Insert, Put and Move, which have to
  // raise in the SortedList tests.
  L.Exchange(0, 1);
  EXPECT_EQ(L.GetObject(0), &B);
}

TEST(SortedList, KeepsOrderAndHandlesDuplicates) {
  struct Case {
    TDuplicates Dup;
    V Result;
    std::string Error;
  };
  const Case Cases[] = {
      {dupIgnore, {"a", "b", "c"}, ""},
      {dupAccept, {"a", "B", "b", "c"}, ""},  // before the equal lines
      {dupError, {"a", "b", "c"}, "EStringListError: String list does not allow duplicates"},
  };
  // The lines arrive as c, a, b, so their order in the result comes from the sorting. B then
  // equals b without regard to case, and the duplicates setting decides whether it is dropped,
  // kept or raised as an error.
  for (const Case& K : Cases) {
    TStringList L;
    L.SetDuplicates(K.Dup);
    L.SetSorted(true);
    L.Add("c");
    L.Add("a");
    L.Add("b");
    EXPECT_EQ(ErrorOf([&] { L.Add("B"); }), K.Error);
    EXPECT_EQ(Lines(L), K.Result) << K.Dup;
  }
  TStringList L;
  L.SetSorted(true);
  L.Add("m");
  EXPECT_EQ(L.Add("M"), 0);  // dupIgnore answers the existing line's index
  EXPECT_EQ(ErrorOf([&] { L.Insert(0, "a"); }), "EStringListError: Operation not allowed on sorted list");
  EXPECT_EQ(ErrorOf([&] { L.Put(0, "a"); }), "EStringListError: Operation not allowed on sorted list");
  EXPECT_EQ(ErrorOf([&] { L.InsertObject(0, "a", nullptr); }),
            "EStringListError: Operation not allowed on sorted list");
  // Move needs a second line here: with both indexes valid, it is the sorted state and not the
  // bounds check that raises.
  L.Add("z");
  EXPECT_EQ(ErrorOf([&] { L.Move(0, 1); }), "EStringListError: Operation not allowed on sorted list");
  EXPECT_EQ(Lines(L), (V{"m", "z"}));  // nothing lost
}

TEST(SortedList, FindAnswersFirstMatchOrInsertionPoint) {
  TStringList L;
  L.SetDuplicates(dupAccept);
  L.SetSorted(true);
  // The lines take the indexes 0 to 4, with the three equal ones at 1 to 3.
  for (const char* S : {"b", "d", "d", "d", "f"}) L.Add(S);
  struct Case {
    std::string S;
    bool Found;
    int32_t Index;
  };
  // A match gives the first of the equal lines, so D gives 1. A miss gives the place where the
  // line would go: c belongs at 1, in front of the d lines, and g at 5, which is Count.
  const Case Cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1}, {"D", true, 1},
                        {"e", false, 4}, {"f", true, 4}, {"g", false, 5}};
  for (const Case& K : Cases) {
    // No case expects -1, so a Find that returns without setting Index is noticed, even on a miss.
    int32_t Index = -1;
    EXPECT_EQ(L.Find(K.S, Index), K.Found) << K.S;
    EXPECT_EQ(Index, K.Index) << K.S;
  }
  // IndexOf also has to give the first equal line, but it turns a miss into -1 and does not pass
  // on the insertion point.
  EXPECT_EQ(L.IndexOf("d"), 1);
  EXPECT_EQ(L.IndexOf("x"), -1);
}

TEST(SortedList, SortIsStableAndFollowsCaseSensitivity) {
  TStringList L;
  L.SetCommaText("b,B,a,A,c");
  // Without regard to case b equals B and a equals A, so the input order decides within each pair
  // and the small letters stay in front.
  L.Sort();
  EXPECT_EQ(Lines(L), (V{"a", "A", "b", "B", "c"}));
  L.SetSorted(true);
  L.SetCaseSensitive(true);  // sorted again, byte order
  EXPECT_EQ(Lines(L), (V{"A", "B", "a", "b", "c"}));
}

TEST(NamesValues, ReadReplaceAppendDelete) {
  TStringList L;
  // Values gives an empty string both for an empty value and for a missing name. IndexOfName tells
  // them apart, with 3 for empty and -1 for a name that is not there.
  L.SetText("host=example.org\nport=80\nnoequals\nempty=\n");
  EXPECT_EQ(L.Names(0), "host");
  EXPECT_EQ(L.Names(2), "");
  EXPECT_EQ(L.Values("PORT"), "80");
  EXPECT_EQ(L.Values("empty"), "");
  EXPECT_EQ(L.Values("missing"), "");
  EXPECT_EQ(L.IndexOfName("Empty"), 3);
  // A line without an equals sign has no name, so it cannot be found by its text either.
  EXPECT_EQ(L.IndexOfName("noequals"), -1);
  // SetValue has three outcomes: port exists and is replaced in its place, user is new and goes to
  // the end, and the empty value removes the host line, which moves port up to index 0.
  L.SetValue("port", "8080");
  L.SetValue("user", "me=too");
  L.SetValue("host", "");
  EXPECT_EQ(Lines(L), (V{"port=8080", "noequals", "empty=", "user=me=too"}));
  // Only the first equals sign divides name and value, so later ones stay in the value.
  EXPECT_EQ(L.Values("user"), "me=too");
}

TEST(Text, SplitsAtEveryLineEndAndJoinsWithLineFeeds) {
  struct Case {
    std::string In;
    V Lines;
  };
  // A line end closes a line and does not open another, so "one" with and without it gives one
  // line, and two line feeds give two empty lines. A carriage return with its line feed counts
  // once. The last case passes the length 8 because a string made from the bare literal would stop
  // at the NUL.
  const Case Cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
      {"\n\n", {"", ""}},
      {"a\n\r\nb", {"a", "", "b"}},
      {std::string("nul\0byte", 8), {std::string("nul\0byte", 8)}},
  };
  for (const Case& K : Cases) {
    TStringList L;
    L.SetText(K.In);
    EXPECT_EQ(Lines(L), K.Lines) << K.In;
  }
  TStringList L;
  L.SetText("a\r\nb");
  // Each line gets a line feed, the last one too, whatever line ends came in.
  EXPECT_EQ(L.Text(), "a\nb\n");
  EXPECT_STREQ(L.GetText(), "a\nb\n");
  TStringList Empty;
  EXPECT_EQ(Empty.Text(), "");
}

TEST(CommaText, QuotesWhereNeededAndParsesBack) {
  struct Case {
    V Lines;
    std::string Text;
  };
  // A blank, comma, quote or tab makes a line need quotes, and quotes inside it are doubled. A
  // single empty line is written as a quoted pair, because no text at all means an empty list.
  // Next to another line the comma already shows it, as in ",z".
  const Case Cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"say \"hi\"", "x,y"}, "\"say \"\"hi\"\"\",\"x,y\""},
      {{"", "z"}, ",z"},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const Case& K : Cases) {
    TStringList L;
    for (const auto& S : K.Lines) L.Add(S);
    EXPECT_EQ(L.CommaText(), K.Text);
    TStringList Back;
    // The parser gets the expected text and not the output of L, so an error in writing cannot
    // hide one in reading.
    Back.SetCommaText(K.Text);
    EXPECT_EQ(Lines(Back), K.Lines) << K.Text;
  }
  struct Parse {
    std::string Text;
    V Lines;
  };
  // Looser input than the cases above: blanks around an item are dropped, a blank between items
  // separates like a comma, a trailing comma adds an empty line, an open quote runs to the end,
  // and text after a closing quote starts a new line.
  const Parse Parses[] = {
      {"  a , b  ", {"a", "b"}}, {"a b", {"a", "b"}},  {"a,", {"a", ""}},
      {"a,,b", {"a", "", "b"}},  {"\"open", {"open"}}, {"\"q\"tail", {"q", "tail"}},
  };
  for (const Parse& K : Parses) {
    TStringList L;
    L.SetCommaText(K.Text);
    EXPECT_EQ(Lines(L), K.Lines) << K.Text;
  }
}

TEST(Strings, AssignAddStringsAndEquals) {
  TStringList A, B;
  A.SetCommaText("x,y");
  B.Assign(&A);
  EXPECT_TRUE(B.Equals(&A));
  // A loop that ran up to the growing Count would never end here, so the number of lines has to be
  // fixed before the first one is added.
  B.AddStrings(&B);  // itself: every line once more
  EXPECT_EQ(Lines(B), (V{"x", "y", "x", "y"}));
  EXPECT_FALSE(B.Equals(&A));
  EXPECT_FALSE(B.Equals(nullptr));
  A.Assign(&A);  // itself: nothing lost
  EXPECT_EQ(Lines(A), (V{"x", "y"}));
  TStringList C;
  // IndexOf and Find ignore case by default, but that does not carry over to Equals.
  C.SetCommaText("X,y");
  EXPECT_FALSE(C.Equals(&A));  // byte for byte
}

TEST(Events, ChangingAndChangedAroundEachChange) {
  TStringList L;
  std::vector<std::string> Journal;
  // Both logs write to the same journal, which shows the order of the two events as well as their
  // number.
  TEventLog Changing{.Journal = &Journal}, Changed{.Journal = &Journal};
  L.SetOnChanging(test::Handler(Changing, "changing"));
  L.SetOnChange(test::Handler(Changed, "change"));
  L.Add("a");
  EXPECT_EQ(Journal, (V{"changing", "change"}));
  EXPECT_EQ(Changed.LastSender, &L);
  Journal.clear();
  L.BeginUpdate();
  L.Add("b");
  L.Add("c");
  L.Delete(0);
  // The inner pair takes the update count from 1 to 2 and back, so the change event still waits
  // for the outer EndUpdate.
  L.BeginUpdate();
  L.EndUpdate();
  EXPECT_EQ(Journal, (V{"changing"}));
  L.EndUpdate();
  EXPECT_EQ(Journal, (V{"changing", "change"}));
  Journal.clear();
  L.SetText("1\n2\n3\n");  // one batch
  L.SetCommaText("4,5");
  // Three lines from the text and two from the comma text give one pair of events for each call,
  // not one for each line.
  EXPECT_EQ(Journal, (V{"changing", "change", "changing", "change"}));
  Journal.clear();
  TStringList Empty;
  Empty.SetOnChange(test::Handler(Changed, "change"));
  Empty.Clear();  // nothing to clear, no event
  EXPECT_TRUE(Journal.empty());
  L.EndUpdate();  // unbalanced: ignored
  // A count of -1 would make the next BeginUpdate reach only 0, and its changes would no longer be
  // grouped.
  EXPECT_EQ(L.UpdateCount(), 0);
}

TEST(Events, HandlerMayFreeTheList) {
  // Each block creates a list and leaves freeing it to the handler, so an unchanged count at the
  // end shows that no list was left behind.
  size_t Before = LiveObjectCount();
  {
    auto* L = new TStringList;
    TEventLog Log{.FreeSender = true};
    L->SetOnChange(test::Handler(Log, "change"));
    L->Add("a");  // freed inside the handler, Add returns cleanly
    EXPECT_EQ(Log.Count, 1);
  }
  {
    auto* L = new TStringList;
    TEventLog Log{.FreeSender = true};
    L->SetOnChange(test::Handler(Log, "change"));
    L->SetText("a\nb\n");  // inside an update: freed at EndUpdate
    EXPECT_EQ(Log.Count, 1);
  }
  {
    auto* L = new TStringList;
    // The lines are set before the handler is attached, or this call would already free the list.
    // They are out of order so that SetSorted has something to change.
    L->SetCommaText("b,a");
    TEventLog Log{.FreeSender = true};
    L->SetOnChange(test::Handler(Log, "change"));
    L->SetSorted(true);
    EXPECT_EQ(Log.Count, 1);
  }
  {
    auto* L = new TStringList;
    TEventLog Log{.FreeSender = true};
    L->SetOnChanging(test::Handler(Log, "changing"));
    // OnChanging comes before the change, so with the list gone Add cannot do its work and has to
    // raise. After OnChange the work is done, and Add can return normally.
    EXPECT_EQ(ErrorOf([&] { L->Add("a"); }), "EInvalidOperation: The string list was freed by its OnChanging handler");
  }
  {
    auto* L = new TStringList;
    L->SetCommaText("a,b");
    TEventLog Log{.FreeSender = true};
    L->SetOnChanging(test::Handler(Log, "changing"));
    EXPECT_NE(ErrorOf([&] { L->Exchange(0, 1); }), "");
  }
  EXPECT_EQ(LiveObjectCount(), Before);
}

TEST(Events, HandlerFreeingTheListBetweenTheStepsOfAnInsert) {
  // TStrings builds InsertObject and AddObject from two changes.
  struct TPlainStrings : TStrings {
    // S and O run in parallel: Insert, Delete and Clear change both, so a line and its object
    // share one index.
    std::vector<std::string> S;
    std::vector<TObject*> O;
    TMethod OnPut;
    int32_t Count() const override { return static_cast<int32_t>(S.size()); }
    std::string Get(int32_t I) const override { return S.at(static_cast<size_t>(I)); }
    TObject* GetObject(int32_t I) const override { return O.at(static_cast<size_t>(I)); }
    void PutObject(int32_t I, TObject* X) override { O.at(static_cast<size_t>(I)) = X; }
    void Clear() override { S.clear(), O.clear(); }
    void Delete(int32_t I) override { S.erase(S.begin() + I), O.erase(O.begin() + I); }
    void Insert(int32_t I, const std::string& X) override {
      S.insert(S.begin() + I, X);
      O.insert(O.begin() + I, nullptr);
      // This has to stay the last statement: the handler may free the object, and no member may be
      // touched after that.
      CallNotifyEvent(OnPut, this);
    }
  };
  size_t Before = LiveObjectCount();
  TEventLog Log{.FreeSender = true};
  auto* A = new TPlainStrings;
  A->OnPut = test::Handler(Log, "insert");
  // The list is freed as soon as its line is in, so the second step, which sets the object, has no
  // list left to work on.
  A->InsertObject(0, "x", nullptr);
  auto* B = new TPlainStrings;
  B->OnPut = test::Handler(Log, "insert");
  B->AddObject("y", nullptr);
  EXPECT_EQ(Log.Count, 2);
  EXPECT_EQ(LiveObjectCount(), Before);
}

TEST(Events, DestroyingTheListFiresNothing) {
  TEventLog Log;
  {
    // The handlers are attached after Add, so only the destructor could fire them. The log sits in
    // the outer scope and outlives the list.
    TStringList L;
    L.Add("a");
    L.SetOnChange(test::Handler(Log, "change"));
    L.SetOnChanging(test::Handler(Log, "changing"));
  }
  EXPECT_EQ(Log.Count, 0);
}

TEST(Events, PublishedEventsAreMethodProperties) {
  TStringList L;
  TEventLog Log;
  const TPropInfo* OnChange = TStringList::StaticClass()->FindProp("onchange");
  ASSERT_NE(OnChange, nullptr);
  SetMethodProp(&L, *OnChange, test::Handler(Log, "change"));
  L.Add("x");
  EXPECT_EQ(Log.Count, 1);
  // An empty TMethod takes the handler off again, so the next Add leaves the count at 1.
  SetMethodProp(&L, *OnChange, TMethod{});
  L.Add("y");
  EXPECT_EQ(Log.Count, 1);
  SetOrdProp(&L, *TStringList::StaticClass()->FindProp("Sorted"), 1);
  EXPECT_TRUE(L.Sorted());
}

TEST(AbstractStrings, CoreMembersRaiseAbstractError) {
  // TStrings has no pure virtual members and can be created, so a missing override shows up as an
  // exception at run time and not as a compile error.
  TStrings S;
  EXPECT_EQ(ErrorOf([&] { S.Count(); }), "EAbstractError: Abstract Error");
  EXPECT_EQ(ErrorOf([&] { S.Add("x"); }), "EAbstractError: Abstract Error");
  EXPECT_EQ(ErrorOf([&] { S.Clear(); }), "EAbstractError: Abstract Error");
}

}  // namespace
}  // namespace kest
