import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Badge } from "./Badge";
import { Card } from "./Card";
import { Field } from "./Field";
import { Icon, ICONS } from "./Icon";
import { Progress } from "./Progress";
import { Segmented } from "./Segmented";
import { Slider } from "./Slider";
import { Toggle } from "./Toggle";

describe("Progress", () => {
  it.each([
    [1.4, 100],
    [-0.2, 0],
    [0.333, 33],
    [0.005, 1],
    [Number.NaN, 0],
  ])("%f shows %i%%", (value, percent) => {
    render(<Progress value={value} label="Download" />);
    const bar = screen.getByRole("progressbar", { name: "Download" });
    expect(bar.getAttribute("aria-valuenow")).toBe(String(percent));
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(`${percent}%`);
  });
});

describe("Badge", () => {
  it.each([
    ["neutral", "badge"],
    ["ok", "badge ok"],
    ["warn", "badge warn"],
    ["err", "badge err"],
  ] as const)("tone %s has class %j", (tone, className) => {
    const { container } = render(<Badge tone={tone}>Ready</Badge>);
    expect(container.firstElementChild?.className).toBe(className);
    expect(container.querySelector(".dot")).not.toBeNull();
  });
});

describe("Slider", () => {
  it("shows the raw value without a format, the end labels when given, and reports numbers", () => {
    const onChange = vi.fn();
    const { container } = render(
      <Slider label="Warmth" value={0.75} min={0} max={1} step={0.05} onChange={onChange} ends={["Cool", "Warm"]} />,
    );
    expect(screen.getByText("0.75")).toBeTruthy();
    const ends = container.querySelector(".row.between.hint");
    expect(ends?.textContent).toBe("CoolWarm");
    fireEvent.change(screen.getByLabelText("Warmth"), { target: { value: "0.5" } });
    expect(onChange).toHaveBeenCalledWith(0.5);
  });

  it("formats the value", () => {
    render(<Slider label="Rate" value={1.5} min={0.5} max={2} step={0.1} onChange={() => undefined} format={(v) => `${v}×`} />);
    expect(screen.getByText("1.5×")).toBeTruthy();
  });
});

describe("Toggle", () => {
  it("reports the new state; disabled it does not change and is dimmed", () => {
    const onChange = vi.fn();
    const { rerender, container } = render(<Toggle checked={false} onChange={onChange} label="Captions" hint="Show text" />);
    fireEvent.click(screen.getByRole("switch", { name: /Captions/ }));
    expect(onChange).toHaveBeenCalledWith(true);
    expect(screen.getByText("Show text").className).toBe("hint");

    onChange.mockClear();
    rerender(<Toggle checked={false} onChange={onChange} label="Captions" disabled />);
    fireEvent.click(screen.getByText("Captions"));
    expect(onChange).not.toHaveBeenCalled();
    expect((screen.getByRole("switch") as HTMLInputElement).checked).toBe(false);
    expect(container.firstElementChild?.className).toBe("toggle disabled");
  });
});

describe("Segmented", () => {
  it("marks the chosen option pressed and reports clicks", () => {
    const onChange = vi.fn();
    render(
      <Segmented
        label="Speech chunking"
        value="sentence"
        options={[
          { value: "sentence", label: "Sentence" },
          { value: "phrase", label: "Phrase" },
        ]}
        onChange={onChange}
      />,
    );
    expect(screen.getByRole("group", { name: "Speech chunking" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Sentence" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: "Phrase" }).getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(screen.getByRole("button", { name: "Phrase" }));
    expect(onChange).toHaveBeenCalledWith("phrase");
  });
});

describe("Field, Card and Icon", () => {
  it("binds the label to the control, renders outside text as text", () => {
    render(
      <Card title="<b>Name</b>" description="Who am I">
        <Field label="Name" hint="Shown in chat">
          {(id) => <input id={id} className="input" />}
        </Field>
      </Card>,
    );
    expect(screen.getByLabelText("Name").tagName).toBe("INPUT");
    expect(screen.getByRole("heading").textContent).toBe("<b>Name</b>");
    expect(screen.getByText("Who am I").className).toBe("hint card-description");
  });

  it("draws one hidden stroked path", () => {
    const { container } = render(<Icon d={ICONS.mic} />);
    const svg = container.querySelector("svg")!;
    expect(svg.getAttribute("width")).toBe("18");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("stroke-width")).toBe("1.9");
    expect(svg.querySelector("path")?.getAttribute("d")).toBe(ICONS.mic);
  });
});
