#ifndef LIRUNDA_OPERATIONS_TASKPROPERTIES_H
#define LIRUNDA_OPERATIONS_TASKPROPERTIES_H

// Keys of the objects that page scripts hand to the order desk and of the
// order description that an order reads.
namespace taskProperties {

inline constexpr char orderNumber[] = "number";
inline constexpr char customerHash[] = "customerHash";
inline constexpr char operationType[] = "operation";
inline constexpr char documentList[] = "documents";
inline constexpr char documentUrl[] = "url";
inline constexpr char documentPages[] = "pages";
// Values of operationType.
inline constexpr char orderPrintTask[] = "print";
inline constexpr char orderCopyTask[] = "copy";

} // namespace taskProperties

#endif
