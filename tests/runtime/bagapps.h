// tests/runtime/bagapps.h - an application with a node of every bag kind, as the compiler writes it.
//
// Read end to end by the derived bag tests, and a seed of the bytecode fuzzer.
#pragma once

// Each kind as the compiler writes it, read end to end: the derived kinds over constant columns (nodes
// 0 to 32), then free bags (34 on) and the selections, projections, unions and the intersection
// (node 72, through the pattern the compiler writes) over them.
inline constexpr const char* kLoadedBags = R"(
  g: node 16
  n: node 18
  b: node 17
  three: node 84 ref g ref n nat 3
  two: node 84 ref g ref n nat 2
  k3: node 146 ref three ref n
  k2: node 146 ref two ref n
  seq: node 149 nat 2 ref k2 ref k3
  self: node 145 ref n
  byNat: node 84 ref n ref n nat 3
  kn: node 146 ref byNat ref n
  deref: node 140 ref two ref kn
  yes: node 83 ref g ref b
  cond: node 141 ref yes ref k2 ref k3
  enum: node 144 nat 2 ref two ref k3 ref k2
  p: node 23 ref n ref n
  nest: node 143 ref kn ref p
  f: node 129 ref g ref n
  fs: node 151 ref g ref n
  node 139 ref seq ref f
  undefined: node 129 ref g ref n
  null: node 128 ref g ref n
  shape: node 22 str "Shape"
  node 91 ref shape ref n str "b"
  node 91 ref shape ref g str "a"
  v: node 136 ref shape ref n
  node 138 ref kn ref v str "b"
  node 139 ref enum ref fs
  node 130 ref k3 str "dropped"
  node 131 ref g ref n str "srv" str "Imported"
  node 132 ref g ref n str "srv" str "Fetched"
  vs: node 137 ref shape ref n
  node 138 ref kn ref vs str "b"
  s: node 20
  items: node 142 ref g ref n str "Items"
  pairs: node 142 ref g ref p str "Pairs"
  kf: node 88 ref p
  ks: node 89 ref p
  gself: node 81 ref g
  eqh: node 150 ref pairs ref kf ref two ref gself
  rng: node 87 ref p ref two ref three
  eqr: node 150 ref pairs ref kf ref rng ref gself
  nself: node 81 ref n
  eqs: node 150 ref items ref nself ref rng ref gself
  eqg: node 150 ref pairs ref ks ref two ref gself
  pjh: node 148 ref pairs ref kf
  pjt: node 148 ref eqh ref ks
  pjg: node 148 ref pairs ref ks
  glob: node 142 ref n ref g str "Glob"
  seven: node 84 ref g ref n nat 7
  pjm: node 148 ref glob ref seven
  tags: node 142 ref n ref n str "Tags"
  un: node 147 ref items ref tags
  other: node 142 ref g ref n str "Other"
  gp: node 23 ref g ref n
  gkf: node 88 ref gp
  gks: node 89 ref gp
  gb2: node 140 ref gkf ref other
  pn: node 23 ref gp ref n
  y: node 143 ref gb2 ref pn
  nkf: node 88 ref pn
  nks: node 89 ref pn
  a: node 76 ref nkf ref gks
  mk: node 86 ref pn ref s str "__IN_INTERSECTION__"
  nu: node 64 ref pn ref s
  q: node 99 ref b ref nks ref a
  z: node 77 ref q ref mk ref nu
  pimark: node 86 ref gp ref s str "__IN_INTERSECTION__"
  pself: node 81 ref gp
  e: node 150 ref y ref z ref pimark ref pself
  proj: node 148 ref e ref nks
  nl: node 143 ref items ref gp
  ix: node 147 ref nl ref proj
)";

// The head of a range query as the compiler writes it (nodes 0 to 23): "Src", its nest over the pairs
// (group r, item e), and the two bound tests low(r) = r and high(r) = 6 with their "__IN_RANGE__"
// conditionals. The rewrite tests go on from node 24.
inline constexpr const char* kRangeQuery = R"(
  g: node 16
  n: node 18
  b: node 17
  s: node 20
  p: node 23 ref n ref n
  src: node 142 ref g ref n str "Src"
  z: node 90 ref n ref g
  gb: node 140 ref z ref src
  nb: node 143 ref gb ref p
  kf: node 88 ref p
  ks: node 89 ref p
  lowc: node 81 ref n
  highc: node 84 ref n ref n nat 6
  lowd: node 76 ref kf ref lowc
  highd: node 76 ref kf ref highc
  less: node 98 ref b ref p
  s1: node 87 ref p ref ks ref lowd
  s2: node 87 ref p ref highd ref ks
  d1: node 76 ref s1 ref less
  d2: node 76 ref s2 ref less
  nul: node 64 ref p ref s
  mark: node 86 ref p ref s str "__IN_RANGE__"
  c2: node 77 ref d2 ref nul ref mark
  c1: node 77 ref d1 ref nul ref c2
)";
