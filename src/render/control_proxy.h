// render/control_proxy.h - the sort proxy between a list's item model and its view.
//
// It filters nothing: it orders rows by the sort keys the model answers
// under Qt::UserRole. The comparison is a total order, so that Qt's sort
// never meets two keys that are each less than the other: an invalid key
// first, then keys by a fixed rank of their kind (numbers and characters,
// dates, times, date-times, byte arrays, texts); numbers with NaN last
// (NaN ties with NaN), texts case-sensitively by UTF-16 code units. Equal
// keys keep the model's order.
#pragma once

#include <QSortFilterProxyModel>

class Control_ProxyModel : public QSortFilterProxyModel {
 public:
  explicit Control_ProxyModel(QObject* parent);
  ~Control_ProxyModel() override;

  // -1, 0 or 1 for two sort keys (no row fallback).
  static int CompareKeys(const QVariant& left, const QVariant& right);

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};
