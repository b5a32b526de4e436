export { Badge, type BadgeTone } from "./Badge";
export { Card } from "./Card";
export { Field } from "./Field";
export { Icon, ICONS, type IconName } from "./Icon";
export { Progress, progressPercent } from "./Progress";
export { Segmented, type SegmentedOption } from "./Segmented";
export { Slider } from "./Slider";
export { Toggle } from "./Toggle";
