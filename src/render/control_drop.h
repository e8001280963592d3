// render/control_drop.h - files dropped onto a box: local files and the virtual files of a file group.
//
// An enabled box accepts a copy drag of local file URLs, or of virtual
// files that a source offers only as contents under a file group
// descriptor. Virtual files are written into temporary folders of their
// own first (the name cut to its last path component; empty, ".", ".." and
// names with control characters are refused; contents above the size limit
// are refused with a warning). The drop reaches the application as one
// text event whose text is the paths joined by zero bytes. Every step is
// traced in "warnings.log". The temporary folders are removed at shut-down.
//
// File group descriptor (the bytes of the descriptor format):
//   offset        size   meaning
//   0             4      number of descriptors n, little-endian
//   4 + 332 i     72     descriptor i's fields (flags, sizes, times)
//   76 + 332 i    260    descriptor i's file name, NUL-terminated
// The first name is read whatever the count says (a descriptor shorter than
// 77 bytes gives an empty name); further ones only where the count and the
// bytes really hold them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class Control_Instance;

// The formats of the drag that name a file group descriptor.
QStringList Control_FileGroupFormats(const QMimeData* data);
// The name of descriptor `index`; empty when the bytes do not hold it.
QString Control_DescriptorName(const QByteArray& descriptor, uint32_t index);
// How many descriptors the bytes really hold (at least 1 when there are any bytes).
uint32_t Control_DescriptorCount(const QByteArray& descriptor);

// The box's drag events; `highlight` is its drag highlight. Each answers whether the box must repaint.
void Control_DragEnter(Control_Instance* box, QDragEnterEvent* event, bool& highlight);
void Control_DragLeave(Control_Instance* box, bool& highlight);
void Control_Drop(Control_Instance* box, QDropEvent* event, bool& highlight);

// Contents of one virtual file above this many bytes are refused.
constexpr qsizetype kControl_DropContentLimit = qsizetype(256) * 1024 * 1024;
// The module's stop: removes the temporary folders that drops made.
void Control_RemoveDropFolders();
