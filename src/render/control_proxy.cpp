// render/control_proxy.cpp - the sort proxy's order of sort keys.
#include "render/control_proxy.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>

namespace {

// The rank of a key's kind; keys of different ranks compare by rank.
enum Rank { kInvalid, kNumber, kDate, kTime, kDateTime, kBytes, kText };

// Characters rank with the numbers and are compared by value. A type not listed falls to kText and
// is compared by its toString(): a bool sorts as "false" before "true".
Rank RankOf(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::UnknownType: return kInvalid;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QChar: return kNumber;
    case QMetaType::QDate: return kDate;
    case QMetaType::QTime: return kTime;
    case QMetaType::QDateTime: return kDateTime;
    case QMetaType::QByteArray: return kBytes;
    default: return kText;
  }
}

// Needs only operator< of T; two values of which neither is less count as equal.
template <class T>
int Three(const T& a, const T& b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

bool IsIntegral(const QVariant& v) {
  int t = v.typeId();
  return t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::LongLong || t == QMetaType::ULongLong ||
         t == QMetaType::QChar;
}

// Integers compare exactly (an unsigned 64-bit above INT64_MAX is larger than any signed one).
int CompareNumbers(const QVariant& l, const QVariant& r) {
  // Two integers never pass through double, which would merge neighbours above 2^53:
  // 9007199254740993 and 9007199254740992 would tie.
  if (IsIntegral(l) && IsIntegral(r)) {
    auto wide = [](const QVariant& v, bool& big) -> qint64 {
      big = false;
      if (v.typeId() == QMetaType::ULongLong) {
        qulonglong u = v.toULongLong();
        // The cast below wraps such a value to a negative one, so the flag must travel with it:
        // 2^63 comes back as INT64_MIN with big set.
        if (u > static_cast<qulonglong>(INT64_MAX)) big = true;
        return static_cast<qint64>(u);
      }
      if (v.typeId() == QMetaType::QChar) return v.toChar().unicode();
      return v.toLongLong();
    };
    bool lb, rb;
    qint64 a = wide(l, lb), b = wide(r, rb);
    // With both flags set, casting back to unsigned restores the values. With one set, that side
    // is larger without looking at the wrapped number: 2^63 against -1 gives 1.
    if (lb || rb) return lb && rb ? Three(static_cast<quint64>(a), static_cast<quint64>(b)) : lb ? 1 : -1;
    return Three(a, b);
  }
  auto real = [](const QVariant& v) { return v.typeId() == QMetaType::QChar ? double(v.toChar().unicode()) : v.toDouble(); };
  double a = real(l), b = real(r);
  bool an = std::isnan(a), bn = std::isnan(b);
  // NaN is settled before Three, where it would be less than nothing and so tie with every number:
  // equal to 1 and to 2, although 1 < 2.
  if (an || bn) return an && bn ? 0 : an ? 1 : -1;
  return Three(a, b);
}

}  // namespace

Control_ProxyModel::Control_ProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}
Control_ProxyModel::~Control_ProxyModel() = default;

int Control_ProxyModel::CompareKeys(const QVariant& l, const QVariant& r) {
  Rank a = RankOf(l), b = RankOf(r);
  // Past this line both keys are of one kind, so the conversions below suit both sides. The number
  // 5 against the text "3" is decided here: kNumber is below kText, giving -1.
  if (a != b) return a < b ? -1 : 1;
  switch (a) {
    case kInvalid: return 0;
    case kNumber: return CompareNumbers(l, r);
    case kDate: return Three(l.toDate(), r.toDate());
    case kTime: return Three(l.toTime(), r.toTime());
    case kDateTime: return Three(l.toDateTime(), r.toDateTime());
    case kBytes: {
      // compare() promises only a sign, which the next line reduces to -1, 0 or 1.
      int c = l.toByteArray().compare(r.toByteArray());
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case kText: {
      int c = QString::compare(l.toString(), r.toString(), Qt::CaseSensitive);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
  return 0;
}

// Reads the keys under sortRole(), which nothing in this class sets; Qt's default is
// Qt::DisplayRole, so the owner has to choose the model's key role.
bool Control_ProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  int c = CompareKeys(left.data(sortRole()), right.data(sortRole()));
  if (c != 0) return c < 0;
  // Rows of the source model break ties: with equal keys, row 3 is less than row 7 and not the
  // other way round.
  return left.row() < right.row();
}
