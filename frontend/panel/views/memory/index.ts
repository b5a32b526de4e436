export { MemoryView as default } from "./MemoryView";
export { MEMORY_CATEGORIES, MEMORY_SOURCE_LABELS } from "./categories";
