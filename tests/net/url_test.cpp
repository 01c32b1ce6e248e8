// URLs: parsing into the eight fields, resolution against a base (RFC 3986
// section 5.4 as one table, and uriparser on seeded random references),
// dot-segment removal, percent-encoding, serialisation that reads back,
// local paths, and allocation failures.
#include "net/ZVUrl.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef ZV_HAVE_URIPARSER
#include <uriparser/Uri.h>
#endif

using namespace zorva;
using zv_test::sweepAllocations;

namespace {

std::string str(const ZVString &s) {
  return s.getLength() ? std::string(s.getChars(), s.getLength()) : std::string();
}

ZVUrl parse(const std::string &text, bool encode = false) {
  return ZVUrl(ZVSubString(text.data(), unsigned(text.size())), encode);
}

std::string fields(const ZVUrl &u) {
  return "scheme=" + str(u.getScheme()) + " user=" + str(u.getUser()) +
         " password=" + str(u.getPassword()) + " host=" + str(u.getHost()) +
         " port=" + std::to_string(u.getPort()) + " path=" + str(u.getPath()) +
         " query=" + str(u.getQuery()) + " fragment=" + str(u.getFragment());
}

// What toString writes reads back as the same URL.
void expectReadsBack(const ZVUrl &u) {
  const std::string text = str(u.toString(true));
  EXPECT_EQ(fields(parse(text)), fields(u)) << "written as '" << text << "'";
}

TEST(Url, ParsesIntoEightFieldsAndWritesTextThatReadsBack) {
  const struct {
    const char *text;
    const char *fields;
    const char *written;  // null: the text itself
  } cases[] = {
      {"http://user@Host:8080/a/b?x=1#top",
       "scheme=http user=user password= host=Host port=8080 path=/a/b query=x=1 fragment=top",
       nullptr},
      {"http://u:p:w@h/x", "scheme=http user=u password=p:w host=h port=0 path=/x query= fragment=",
       nullptr},
      {"/p?a#b", "scheme= user= password= host= port=0 path=/p query=a fragment=b", nullptr},
      {"/p#a?b", "scheme= user= password= host= port=0 path=/p query= fragment=a?b", nullptr},
      {"/p?", "scheme= user= password= host= port=0 path=/p query= fragment=", "/p"},
      {"foo.svg", "scheme= user= password= host= port=0 path=foo.svg query= fragment=", nullptr},
      {"?q", "scheme= user= password= host= port=0 path= query=q fragment=", nullptr},
      {"mailto:x", "scheme=mailto user= password= host= port=0 path=x query= fragment=", nullptr},
      {"c:/dir", "scheme=c user= password= host= port=0 path=/dir query= fragment=", "c:///dir"},
      {"a/b:c", "scheme=a/b user= password= host= port=0 path=c query= fragment=", nullptr},
      {"file:///C:/x", "scheme=file user= password= host= port=0 path=/C:/x query= fragment=",
       nullptr},
      {"file:////server/share",
       "scheme=file user= password= host=server port=0 path=/share query= fragment=",
       "file://server/share"},
      {"//host/x", "scheme= user= password= host= port=0 path=//host/x query= fragment=", nullptr},
      {"http:", "scheme=http user= password= host= port=0 path= query= fragment=", "http://"},
      {"http://host/", "scheme=http user= password= host=host port=0 path= query= fragment=",
       "http://host"},
      {"http://host/?", "scheme=http user= password= host=host port=0 path= query= fragment=",
       "http://host"},
      {"http://host/?x#f", "scheme=http user= password= host=host port=0 path= query=x fragment=f",
       "http://host?x#f"},
      {"file:///", "scheme=file user= password= host= port=0 path=/ query= fragment=", nullptr},
      {"http://host:70000/", "scheme=http user= password= host=host port=4464 path= query= fragment=",
       "http://host:4464"},
      {"http://host:99999999999/", "scheme=http user= password= host=host port=0 path= query= fragment=",
       "http://host"},
      {"http://host:/x", "scheme=http user= password= host=host port=0 path=/x query= fragment=",
       "http://host/x"},
      {"http://host:8x0/", "scheme=http user= password= host=host port=8 path= query= fragment=",
       "http://host:8"},
      {"http://a\tb/c\n", "scheme=http user= password= host=ab port=0 path=/c query= fragment=",
       "http://ab/c"},
      // The authority ends at '?' and '#' too, and a later '@' is no user.
      {"http://h?x=1", "scheme=http user= password= host=h port=0 path= query=x=1 fragment=",
       nullptr},
      {"http://h#f@x", "scheme=http user= password= host=h port=0 path= query= fragment=f@x",
       nullptr},
      {"http://h?u@v", "scheme=http user= password= host=h port=0 path= query=u@v fragment=",
       nullptr},
      // Authorities that need care to be written back.
      {"http://a@b@c/", "scheme=http user=a password= host=b@c port=0 path= query= fragment=",
       "http://a@b@c"},
      {"http://@b@c/", "scheme=http user= password= host=b@c port=0 path= query= fragment=",
       "http://@b@c"},
      {"http://:pw@h/", "scheme=http user= password=pw host=h port=0 path= query= fragment=",
       "http://:pw@h"},
      {"http://@//y", "scheme=http user= password= host= port=0 path=//y query= fragment=",
       nullptr},
      {"http:/\t/y", "scheme=http user= password= host= port=0 path=//y query= fragment=",
       "http://@//y"},
      {"://h/p", "scheme= user= password= host=h port=0 path=/p query= fragment=", nullptr},
      {":a:b", "scheme= user= password= host= port=0 path=a:b query= fragment=", nullptr},
      // A ':' after '#' or '?' starts no scheme: "#id" stays a fragment.
      {"#a:b", "scheme= user= password= host= port=0 path= query= fragment=a:b", nullptr},
      {"?a:b", "scheme= user= password= host= port=0 path= query=a:b fragment=", nullptr},
      // data: keeps all that follows "data:" as its path.
      {"data:text/plain,a?b#c",
       "scheme=data user= password= host= port=0 path=text/plain,a?b#c query= fragment=", nullptr},
      {"data://x/?#", "scheme=data user= password= host= port=0 path=//x/?# query= fragment=",
       nullptr},
      {"da\tta:x?y", "scheme=data user= password= host= port=0 path=x?y query= fragment=",
       "data:x?y"},
      {"DATA:text/plain,a?b#c",
       "scheme=DATA user= password= host= port=0 path=text/plain,a query=b fragment=c", nullptr},
      {"", "scheme= user= password= host= port=0 path= query= fragment=", ""},
      {"\x01\x02", "scheme= user= password= host= port=0 path= query= fragment=", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const ZVUrl u = parse(c.text);
    EXPECT_EQ(fields(u), c.fields);
    EXPECT_EQ(str(u.toString(true)), c.written ? c.written : c.text);
    expectReadsBack(u);
  }
}

// Every text of up to six bytes over the bytes that steer the parser, and
// its resolution against a base, reads back as the same URL.
TEST(Url, EveryShortTextReadsBack) {
  const char alphabet[] = "/:@?#.a\t%";
  const unsigned int size = sizeof alphabet - 1;
  const ZVUrl base("http://a/b/c/d;p?q", false);
  std::string text;
  for (unsigned int length = 0; length <= 6; ++length) {
    unsigned long total = 1;
    for (unsigned int i = 0; i < length; ++i)
      total *= size;
    text.assign(length, ' ');
    for (unsigned long k = 0; k < total; ++k) {
      for (unsigned long i = 0, v = k; i < length; ++i, v /= size)
        text[i] = alphabet[v % size];
      const ZVUrl u = parse(text);
      const ZVUrl resolved(base, u);
      const ZVUrl again = parse(str(u.toString(true)));
      const ZVUrl resolvedAgain = parse(str(resolved.toString(true)));
      if (again != u || resolvedAgain != resolved) {
        ADD_FAILURE() << "'" << text << "' written as '" << str(u.toString(true))
                      << "', resolved as '" << str(resolved.toString(true)) << "'";
        return;
      }
    }
  }
}

TEST(Url, WritesTheFragmentOnlyWhenAsked) {
  const ZVUrl u("http://user:secret@Host:8080/a/b?x=1#top", false);
  EXPECT_EQ(str(u.toString(true)), "http://user:secret@Host:8080/a/b?x=1#top");
  EXPECT_EQ(str(u.toString(false)), "http://user:secret@Host:8080/a/b?x=1");
  EXPECT_TRUE(ZVUrl().toString(true).isNull());
}

TEST(Url, EqualityComparesAllEightFieldsExactly) {
  const ZVUrl u("http://h:81/p?q#f", false);
  EXPECT_EQ(u, ZVUrl("http://h:81/p?q#f", false));
  for (const char *other : {"HTTP://h:81/p?q#f", "http://H:81/p?q#f", "http://h:82/p?q#f",
                            "http://h/p?q#f", "http://h:81/P?q#f", "http://h:81/p?Q#f",
                            "http://h:81/p?q#F", "http://u@h:81/p?q#f", "http://:x@h:81/p?q#f"})
    EXPECT_NE(u, ZVUrl(other, false)) << other;
  EXPECT_EQ(ZVUrl(), ZVUrl("", false));
  EXPECT_EQ(ZVUrl("http://h/", false), ZVUrl("http://h", false));
  ZVUrl empty;
  empty.setQuery(ZVString(""));  // an empty block is no query
  EXPECT_EQ(empty, ZVUrl());
}

TEST(Url, PercentEncodingKeepsUrlCharactersAndExistingEscapes) {
  const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~!#$&'()*+,/:;=?@[]";
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(ZVUrl::isUrlChar(static_cast<unsigned char>(c)),
              c != 0 && allowed.find(char(c)) != std::string::npos)
        << c;
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"/a b/%41", "/a%20b/%41"},   {"\xc3\xa9", "%c3%a9"},        {"%", "%25"},
      {"%4", "%254"},               {"%zz%4g", "%25zz%254g"},      {"%aF%Af", "%aF%Af"},
      {"\"<>\\^`{|}", "%22%3c%3e%5c%5e%60%7b%7c%7d"},             {"a\tb\x7f", "a%09b%7f"},
  };
  for (const auto &c : cases) {
    const ZVString in(c.in);
    EXPECT_EQ(str(ZVUrl::percentEncode(in)), c.out) << c.in;
    // Encoding again changes nothing: a redirect requests what it names.
    const ZVString once = ZVUrl::percentEncode(in);
    EXPECT_EQ(ZVUrl::percentEncode(once).getChars(), once.getChars()) << c.in;
  }
  const ZVString plain("/already/fine?x=%20");
  EXPECT_EQ(ZVUrl::percentEncode(plain).getChars(), plain.getChars());
}

TEST(Url, EncodingParseEncodesPathQueryAndFragmentBeforeStripping) {
  const ZVUrl u("http://h\tx/a b/%41?q r#f\tg", true);
  EXPECT_EQ(fields(u),
            "scheme=http user= password= host=hx port=0 path=/a%20b/%41 query=q%20r fragment=f%09g");
  EXPECT_EQ(parse(str(u.toString(true)), true), u);
  EXPECT_EQ(str(ZVUrl("data:a b", true).getPath()), "a%20b");
}

// RFC 3986 section 5.4 with its base, normal examples then abnormal ones,
// then references where this library's own rules hold instead: an empty
// query is no query, four slashes make an authority, a URL with a scheme
// is taken as it is, and the first ':' ends a scheme.
TEST(Url, ResolvesTheRfc3986Examples) {
  enum Holds { Rfc, Ours };
  const struct {
    const char *reference;
    const char *rfc;
    const char *written;  // null: the RFC's text
    Holds holds;
  } cases[] = {
      {"g:h", "g:h", nullptr, Rfc},
      {"g", "http://a/b/c/g", nullptr, Rfc},
      {"./g", "http://a/b/c/g", nullptr, Rfc},
      {"g/", "http://a/b/c/g/", nullptr, Rfc},
      {"/g", "http://a/g", nullptr, Rfc},
      {"//g", "http://g", nullptr, Rfc},
      {"?y", "http://a/b/c/d;p?y", nullptr, Rfc},
      {"g?y", "http://a/b/c/g?y", nullptr, Rfc},
      {"#s", "http://a/b/c/d;p?q#s", nullptr, Rfc},
      {"g#s", "http://a/b/c/g#s", nullptr, Rfc},
      {"g?y#s", "http://a/b/c/g?y#s", nullptr, Rfc},
      {";x", "http://a/b/c/;x", nullptr, Rfc},
      {"g;x", "http://a/b/c/g;x", nullptr, Rfc},
      {"g;x?y#s", "http://a/b/c/g;x?y#s", nullptr, Rfc},
      {"", "http://a/b/c/d;p?q", nullptr, Rfc},
      {".", "http://a/b/c/", nullptr, Rfc},
      {"./", "http://a/b/c/", nullptr, Rfc},
      {"..", "http://a/b/", nullptr, Rfc},
      {"../", "http://a/b/", nullptr, Rfc},
      {"../g", "http://a/b/g", nullptr, Rfc},
      {"../..", "http://a/", "http://a", Rfc},  // 'http://a/' and 'http://a' are one URL
      {"../../", "http://a/", "http://a", Rfc},
      {"../../g", "http://a/g", nullptr, Rfc},
      // Abnormal examples.
      {"../../../g", "http://a/g", nullptr, Rfc},
      {"../../../../g", "http://a/g", nullptr, Rfc},
      {"/./g", "http://a/g", nullptr, Rfc},
      {"/../g", "http://a/g", nullptr, Rfc},
      {"g.", "http://a/b/c/g.", nullptr, Rfc},
      {".g", "http://a/b/c/.g", nullptr, Rfc},
      {"g..", "http://a/b/c/g..", nullptr, Rfc},
      {"..g", "http://a/b/c/..g", nullptr, Rfc},
      {"./../g", "http://a/b/g", nullptr, Rfc},
      {"./g/.", "http://a/b/c/g/", nullptr, Rfc},
      {"g/./h", "http://a/b/c/g/h", nullptr, Rfc},
      {"g/../h", "http://a/b/c/h", nullptr, Rfc},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y", nullptr, Rfc},
      {"g;x=1/../y", "http://a/b/c/y", nullptr, Rfc},
      {"g?y/./x", "http://a/b/c/g?y/./x", nullptr, Rfc},
      {"g?y/../x", "http://a/b/c/g?y/../x", nullptr, Rfc},
      {"g#s/./x", "http://a/b/c/g#s/./x", nullptr, Rfc},
      {"g#s/../x", "http://a/b/c/g#s/../x", nullptr, Rfc},
      {"http:g", "http:g", nullptr, Rfc},
      // Beyond the RFC's list.
      {"g//h", "http://a/b/c/g//h", nullptr, Rfc},
      {"///g", "http:///g", nullptr, Rfc},
      {"#", "http://a/b/c/d;p?q#", "http://a/b/c/d;p?q", Rfc},
      {"?", "http://a/b/c/d;p?", "http://a/b/c/d;p?q", Ours},
      {"////g", "http:////g", "http://g", Ours},
      {"http://x/a/./b", "http://x/a/b", "http://x/a/./b", Ours},
      {"a/b:c", "http://a/b/c/a/b:c", "a/b:c", Ours},
  };
  const ZVUrl base("http://a/b/c/d;p?q", false);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reference);
    const ZVUrl resolved(base, ZVUrl(c.reference, false));
    if (c.holds == Rfc) {
      EXPECT_EQ(fields(resolved), fields(ZVUrl(c.rfc, false)));
    }
    EXPECT_EQ(str(resolved.toString(true)), c.written ? c.written : c.rfc);
    expectReadsBack(resolved);
  }
}

TEST(Url, ResolvesAgainstOtherBases) {
  const struct {
    const char *base;
    const char *reference;
    const char *resolved;
  } cases[] = {
      {"http://h/a/b/c", "../d", "http://h/a/d"},
      {"http://h/a/b/c", "./x", "http://h/a/b/x"},
      {"http://h/a/b/c", "x//y", "http://h/a/b/x//y"},
      {"http://h/a/b/c", "../../../x", "http://h/x"},
      {"http://h/a/b/c", "ab/../z", "http://h/a/b/z"},
      {"http://h/a/b/c", "q/..", "http://h/a/b/"},
      {"http://h/a/b/c", "/abs/./p", "http://h/abs/p"},
      {"http://h/a/b/c", "https://o/p", "https://o/p"},
      {"http://h/a/b?q", "#top", "http://h/a/b?q#top"},
      {"http://h/a/b?q#old", "", "http://h/a/b?q"},
      {"http://u:p@h:81/a", "b", "http://u:p@h:81/b"},
      {"http://h", "g", "http://h/g"},
      {"http://h", "..", "http://h"},
      {"http://h/a/./b/", "c", "http://h/a/b/c"},
      {"http://h/a/b", "/wiki/File:x.svg", "http://h/wiki/File:x.svg"},
      {"http://h/a/b", "//g:81/x", "http://g:81/x"},
      {"mailto:x", "y", "mailto:y"},
      {"file:///C:/dir/x.svg", "y.png", "file:///C:/dir/y.png"},
      {"file:///a/b", "..//x", "file://@//x"},
      {"http:/a/b", "//g/./x", "http://g/x"},
      // Without a scheme in the base a reference's "//" is a path.
      {"dir/file", "//g", "//g"},
      {"dir/file", "../../x", "../x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    const ZVUrl resolved(ZVUrl(c.base, false), ZVUrl(c.reference, false));
    EXPECT_EQ(str(resolved.toString(true)), c.resolved);
    expectReadsBack(resolved);
  }
}

TEST(Url, RemovesDotSegmentsInPlace) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"/a/b/c/./../../g", "/a/g"}, {"mid/content=5/../6", "mid/6"}, {"/a//../b", "/a/b"},
      {"/..", "/"},                 {"/.", "/"},                     {"/a/b/..", "/a/"},
      {"/a/.b/..c/c.", "/a/.b/..c/c."}, {"//..", "/"},               {"/", "/"},
      {"", ""},                     {".", ""},                       {"a/.", "a/"},
      {"a/../../b", "../b"},        {"../", "../"},                  {"./a", "a"},
      {"../../x/..", "../../"},     {"a/..", ""},                    {"a//b", "a//b"},
  };
  for (const auto &c : cases) {
    std::string buffer = c.in;
    unsigned int length = unsigned(buffer.size());
    ZVUrl::removeDotSegments(&buffer[0], length);
    EXPECT_EQ(buffer.substr(0, length), c.out) << c.in;
  }
}

TEST(Url, CreatesFromHttpUrlsAndLocalPaths) {
  EXPECT_EQ(ZVUrl::createFromPath(""), ZVUrl());
  EXPECT_EQ(ZVUrl::createFromPath(nullptr), ZVUrl());
  // Without a platform object there is no conversion.
  EXPECT_EQ(ZVUrl::createFromPath("/tmp/x.svg"), ZVUrl());

  ZVTestPlatform platform;
  EXPECT_EQ(fields(ZVUrl::createFromPath("HTTPS://h/a b")),
            "scheme=HTTPS user= password= host=h port=0 path=/a b query= fragment=");
  EXPECT_EQ(str(ZVUrl::createFromPath("/tmp/a b%#?.svg").toString(true)),
            "file:///tmp/a%20b%25%23%3f.svg");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = std::string(cwd) == "/" ? "" : cwd;
  EXPECT_EQ(str(ZVUrl::createFromPath("\\Windows\\x.svg").toString(true)),
            "file://" + here + "/%5cWindows%5cx.svg");
  EXPECT_EQ(str(ZVUrl::createFromPath("ftp://h/x").getPath()), here + "/ftp://h/x");
}

#ifdef ZV_HAVE_URIPARSER

std::string pick(std::mt19937 &rng, const std::vector<const char *> &choices) {
  return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(rng)];
}

std::string randomPath(std::mt19937 &rng, const std::vector<const char *> &segments, int most) {
  std::string path;
  const int count = std::uniform_int_distribution<int>(0, most)(rng);
  for (int i = 0; i < count; ++i)
    path += (i ? "/" : "") + pick(rng, segments);
  return path;
}

std::string randomBase(std::mt19937 &rng) {
  std::string base = pick(rng, {"http", "https", "ftp", "s"}) + "://" +
                     pick(rng, {"a", "h.example", "u@x", "u:p@x"}) + pick(rng, {"", "", ":8080"});
  if (rng() % 4)
    base += "/" + randomPath(rng, {"b", "c", "d;p", "e.f", "", ".", ".."}, 4);
  if (rng() % 2)
    base += "?" + pick(rng, {"q", "x=1&y=2", "a/./b"});
  if (rng() % 4 == 0)
    base += "#" + pick(rng, {"f", "", "s/../x"});
  return base;
}

// References in the shapes where RFC 3986 holds for this library: no
// empty query, no four-slash authority, no dot segments after a scheme.
std::string randomReference(std::mt19937 &rng) {
  std::string ref;
  const std::vector<const char *> segments = {"g", ".", "..", "", "g;x=1", "..g", ".g", "g.", "h"};
  switch (rng() % 6) {
  case 0: ref = "/" + randomPath(rng, segments, 5); break;
  case 1:
    ref = "//" + pick(rng, {"g", "v@g", "g:81", ""}) +
          (rng() % 2 ? "/" + randomPath(rng, segments, 3) : std::string());
    break;
  case 2: ref = pick(rng, {"g:h", "http:g", "ftp://x/y", "s:/p;q", "http://e"}); break;
  default: ref = randomPath(rng, segments, 6); break;
  }
  if (rng() % 3 == 0)
    ref += "?" + pick(rng, {"y", "y/./x", "a=b"});
  if (rng() % 3 == 0)
    ref += "#" + pick(rng, {"", "s", "s/../x"});
  return ref;
}

// uriparser's resolution of ref against base, as text; empty on failure.
std::string uriparserResolve(const std::string &base, const std::string &ref) {
  UriUriA b, r, t;
  const char *error = nullptr;
  std::string out;
  if (uriParseSingleUriA(&b, base.c_str(), &error) != URI_SUCCESS)
    return out;
  if (uriParseSingleUriA(&r, ref.c_str(), &error) == URI_SUCCESS) {
    if (uriAddBaseUriExA(&t, &r, &b, URI_RESOLVE_STRICTLY) == URI_SUCCESS) {
      int length = 0;
      if (uriToStringCharsRequiredA(&t, &length) == URI_SUCCESS) {
        std::vector<char> text(size_t(length) + 1);
        if (uriToStringA(text.data(), &t, length + 1, nullptr) == URI_SUCCESS)
          out = text.data();
      }
      uriFreeUriMembersA(&t);
    }
    uriFreeUriMembersA(&r);
  }
  uriFreeUriMembersA(&b);
  return out;
}

TEST(Url, ResolvesRandomReferencesAsUriparserDoes) {
  std::mt19937 rng(20261226);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string base = randomBase(rng);
    const std::string ref = randomReference(rng);
    if (ref.compare(0, 4, "////") == 0)
      continue;  // four slashes: an authority here, an empty one there
    const std::string theirs = uriparserResolve(base, ref);
    ASSERT_FALSE(theirs.empty()) << base << " + " << ref;
    if (theirs.find(":////") != std::string::npos)
      continue;  // an empty authority before a path "//...": four slashes again
    const ZVUrl ours(parse(base), parse(ref));
    // uriparser puts "/." before a path that dot-segment removal leaves
    // starting with "//"; RFC 3986's remove_dot_segments does not.
    ZVUrl expected = parse(theirs);
    const std::string path = str(expected.getPath());
    if (ours != expected && path.compare(0, 4, "/.//") == 0)
      expected.setPath(ZVString(path.c_str() + 2));
    ASSERT_EQ(fields(ours), fields(expected))
        << base << " + " << ref << ": uriparser gives " << theirs << ", we write "
        << str(ours.toString(true));
    ++compared;
  }
  EXPECT_GT(compared, 19000);
}

#endif  // ZV_HAVE_URIPARSER

// Every allocation fails in turn: each field is either right or empty, and
// nothing leaks.
void expectFieldOrEmpty(const ZVString &got, const char *want) {
  if (!got.isEmpty()) {
    EXPECT_EQ(str(got), want);
  }
}

TEST(Url, ParsingSurvivesFailedAllocations) {
  for (bool encode : {false, true}) {
    EXPECT_GE(sweepAllocations([&] {
                const ZVUrl u("http://us\ter:pw@Host:8080/a b/c?x=1#top", encode);
                expectFieldOrEmpty(u.getScheme(), "http");
                expectFieldOrEmpty(u.getUser(), "user");
                expectFieldOrEmpty(u.getPassword(), "pw");
                expectFieldOrEmpty(u.getHost(), "Host");
                EXPECT_EQ(u.getPort(), 8080);
                expectFieldOrEmpty(u.getPath(), encode ? "/a%20b/c" : "/a b/c");
                expectFieldOrEmpty(u.getQuery(), "x=1");
                expectFieldOrEmpty(u.getFragment(), "top");
              }),
              7);
  }
  const ZVString spaced("a b");
  sweepAllocations([&] { expectFieldOrEmpty(ZVUrl::percentEncode(spaced), "a%20b"); });
  const ZVUrl whole("http://user:pw@Host:8080/a/c?x=1#top", false);
  sweepAllocations(
      [&] { expectFieldOrEmpty(whole.toString(true), "http://user:pw@Host:8080/a/c?x=1#top"); });
}

TEST(Url, ResolutionSurvivesFailedAllocations) {
  const ZVUrl base("http://a/b/c/d;p?q", false);
  const struct {
    const char *reference;
    const char *resolved;
  } cases[] = {{"../g/./h", "http://a/b/g/h"},
               {"/x/../y", "http://a/y"},
               {"//u@g:81/./x?y#z", "http://u@g:81/x?y#z"},
               {"#s", "http://a/b/c/d;p?q#s"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reference);
    const ZVUrl reference(c.reference, false);
    const ZVUrl whole(base, reference);
    ASSERT_EQ(str(whole.toString(true)), c.resolved);
    sweepAllocations([&] {
      const ZVUrl r(base, reference);
      expectFieldOrEmpty(r.getScheme(), "http");
      expectFieldOrEmpty(r.getUser(), str(whole.getUser()).c_str());
      expectFieldOrEmpty(r.getHost(), str(whole.getHost()).c_str());
      expectFieldOrEmpty(r.getPath(), str(whole.getPath()).c_str());
      EXPECT_EQ(str(r.getQuery()), str(whole.getQuery()));
      EXPECT_EQ(str(r.getFragment()), str(whole.getFragment()));
    });
  }
}

}  // namespace
