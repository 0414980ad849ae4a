#ifndef LIRUNDA_OPERATIONS_TASKTYPE_H
#define LIRUNDA_OPERATIONS_TASKTYPE_H

// What a step of an order does.
enum TaskType { TaskTypePrint = 0, TaskTypeCopy = 1 };

#endif
