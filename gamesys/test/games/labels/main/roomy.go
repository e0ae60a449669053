components {
  id: "label"
  component: "/main/roomy.labelc"
}
