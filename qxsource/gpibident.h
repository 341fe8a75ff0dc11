/* The identification by which the run-time accepts a GPIB driver library: the name of the data
 * export that holds the text, and the text. Shared by the binding and by the simulated driver of
 * the tests, so it is plain C. */
#ifndef QX_GPIBIDENT_H
#define QX_GPIBIDENT_H

#define QX_GPIB_IDENT_EXPORT "qx_gpib_driver_ident"
#define QX_GPIB_IDENT_TEXT "Quarvex GPIB driver interface 1"

#endif
