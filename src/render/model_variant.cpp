// render/model_variant.cpp - the Variant conversion.
#include "render/model_variant.h"

#include <QBrush>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPixmap>
#include <QTime>

#include "render/fonts.h"
#include "render/gui.h"
#include "render/model_bind.h"
#include "render/pixmaps.h"
#include "render/visual.h"
#include "type/numbers.h"
#include "type/strings_.h"

namespace {

// A member of the Variant; null when the application does not bind it.
Recno_Ref Member(Visual_Instance& reader, Model_ColumnMember member, const Recno_Ref& variant) {
  // Null therefore means either an unbound member or no value for this Variant; the callers below
  // turn both into zero, false or an empty text.
  ColumnRunTime* column = Model_Column(member);
  return column ? reader.ReadValueFor(column, variant) : nullptr;
}

uint32_t NaturalOf(Visual_Instance& reader, Model_ColumnMember member, const Recno_Ref& variant) {
  Recno_Ref value = Member(reader, member, variant);
  return value ? value->ConstantValue() : 0;
}

}  // namespace

QColor Model_ColorFromRgb(uint32_t rgb) {
  QColor color;
  // Multiplying by 257 spreads 8 bits evenly over 16: 0xFF becomes 65535 and 0x80 becomes 0x8080,
  // so full intensity stays full.
  color.setRgba64(QRgba64::fromRgba64(((rgb >> 16) & 0xFF) * 257, ((rgb >> 8) & 0xFF) * 257, (rgb & 0xFF) * 257,
                                      65535));
  return color;
}

// Reads the type code first and then only the one member that code needs, so the reader does not
// come to depend on the others. A null Variant gives an invalid QVariant.
QVariant Model_VariantToQVariant(Visual_Instance& reader, const Recno_Ref& variant, bool display, bool bytes) {
  if (!variant) return QVariant();
  uint32_t type = NaturalOf(reader, kVariant_Type, variant);
  switch (type) {
    case 12: {
      Recno_Ref value = Member(reader, kVariant_Number, variant);
      Number number = value ? value->NumberValue() : Number{0};
      // The raw integer is handed on unscaled, with a null number shown as 0.
      return QVariant(static_cast<qlonglong>(number.IsNull() ? 0 : number.raw));
    }
    case 8:
    case 9: {
      Recno_Ref value = Member(reader, kVariant_Bool, variant);
      bool flag = value && value->BoolValue();
      if (type == 8) return QVariant(flag);
      return QVariant(flag ? int(Qt::Checked) : int(Qt::Unchecked));
    }
    case 1:
    case 4:
    case 11: {
      Recno_Ref value = Member(reader, kVariant_String, variant);
      String text = value ? value->StringValue() : String();
      if (type == 4) {
        Gui_FontSpec fontSpec;
        fontSpec.Parse(text);
        return QVariant(Screen_GetFont(true, fontSpec));
      }
      if (type == 11) return QVariant(Screen_PixmapFromString(text));
      // An empty text may have no data pointer, so an empty literal takes its place.
      if (bytes) return QVariant(QByteArray(text.data ? text.data : "", static_cast<qsizetype>(text.length)));
      return QVariant(text.ToQString());
    }
    default: break;
  }
  // The remaining codes all carry a natural, including unlisted ones and a missing type, which
  // reads as 0.
  uint32_t n = NaturalOf(reader, kVariant_Natural, variant);
  switch (type) {
    case 2: return QVariant(n);
    // Reinterprets the 32 bits as signed: 4294967295 becomes -1.
    case 7: return QVariant(static_cast<int32_t>(n));
    case 10: return QVariant(QBrush(Model_ColorFromRgb(n), Qt::SolidPattern));
    case 6: {
      if (display && n == 86400) return QVariant(QStringLiteral("24:00"));
      // QTime can't hold 24:00, so the typed value of 86400 is 23:59:59. Larger counts wrap by the
      // day: 90000 gives 1:00.
      QTime time = QTime(0, 0, 0, 0).addSecs(n == 86400 ? 86399 : static_cast<int>(n % 86400));
      if (display) return QVariant(QLocale().toString(time, QStringLiteral("h:mm")));
      return QVariant(time);
    }
    case 5: n = n * 86400u + 43200u; break;   // noon of the day: the same date in every zone within 12 hours
    default: break;
  }
  // Reached by codes 3 and 5 and the unlisted ones. Day 1 of code 5 is 129600 seconds by now, noon
  // UTC on 2 January 1970.
  QDateTime moment = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(n), Qt::LocalTime);
  if (display) {
    QString text = QLocale().toString(moment.date(), QLocale::ShortFormat);
    if (type == 3) text += QLatin1Char(' ') + QLocale().toString(moment.time(), QStringLiteral("h:mm"));
    return QVariant(text);
  }
  if (type == 3) return QVariant(moment);
  return QVariant(moment.date());
}
